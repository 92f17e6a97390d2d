// gallery: type then limit, whatever the order; planned in-process from the command line.

#include "selmo_names.hpp"

#include <string>

#include "plan_checks.hpp"

using namespace plan_checks;

TEST(GalleryVerb, SendsTypeThenLimitWhateverTheOrder) {
    expect_calls(App::studio,
                 {
                     {{"gallery"}, R"({"name":"list_gallery","arguments":{}})"},
                     {{"gallery", "--limit", "10", "--type", "video"},
                      R"({"name":"list_gallery","arguments":{"type":"video","limit":10}})"},
                     // A stray word is ignored, and --app never moves a studio verb.
                     {{"gallery", "photos.png", "--limit", "3", "--app", "tauri"},
                      R"({"name":"list_gallery","arguments":{"limit":3}})"},
                 });
}

TEST(GalleryVerb, LimitKeepsOnlyWholeNumbers) {
    expect_calls(
        App::studio,
        {
            {{"gallery", "--limit", "ten"}, R"({"name":"list_gallery","arguments":{}})"},
            {{"gallery", "--limit", "2.5"}, R"({"name":"list_gallery","arguments":{}})"},
            {{"gallery", "--limit", ""}, R"({"name":"list_gallery","arguments":{}})"},
            {{"gallery", "--limit", "-1"}, R"({"name":"list_gallery","arguments":{"limit":-1}})"},
            {{"gallery", "--limit", "0"}, R"({"name":"list_gallery","arguments":{"limit":0}})"},
        });
}
