// edit: a clip edit built in a fixed order from whichever options read; planned in-process from the
// command line.

#include "selmo_names.hpp"

#include <string>

#include "plan_checks.hpp"

using namespace plan_checks;

TEST(EditVerb, BuildsTheClipEditInFixedOrder) {
    expect_calls(
        App::editor,
        {
            {{"edit", "clip.mp4", "--trim-start", "500", "--trim-end", "4000", "--speed", "1.5"},
             R"({"name":"edit_video_clip","arguments":{"filePath":"clip.mp4","trimStartMs":500,"trimEndMs":4000,"speed":1.5}})"},
            {{"edit", "--label", "Intro", "--overlay", R"({"text":"hi"})", "--speed", "2", "c.mp4",
              "--trim-end", "10", "--label", "Outro"},
             R"({"name":"edit_video_clip","arguments":{"filePath":"c.mp4","trimEndMs":10,"speed":2.0,"textOverlays":[{"text":"hi"}],"prompt":"Intro"}})"},
            // A gallery id wins over a file and stays a string.
            {{"edit", "clip.mp4", "--gallery-id", "42"},
             R"({"name":"edit_video_clip","arguments":{"galleryId":"42"}})"},
            // Each lookup scans on its own: --label takes "--speed" as its text.
            {{"edit", "c.mp4", "--label", "--speed", "2"},
             R"({"name":"edit_video_clip","arguments":{"filePath":"c.mp4","speed":2.0,"prompt":"--speed"}})"},
        });
}

TEST(EditVerb, NumbersThatDoNotReadAreDropped) {
    const std::string head = R"({"name":"edit_video_clip","arguments":{"filePath":"c.mp4")";
    expect_calls(
        App::editor,
        {
            {{"edit", "c.mp4", "--trim-start", "-200", "--trim-end", "1.5", "--speed", "2"},
             head + R"(,"trimStartMs":-200,"speed":2.0}})"},
            {{"edit", "c.mp4", "--trim-start", "+7", "--trim-end", " 5", "--speed", "inf"},
             head + R"(,"trimStartMs":7,"speed":null}})"},
            {{"edit", "c.mp4", "--trim-end", "9223372036854775808", "--speed", "NaN"},
             head + R"(,"speed":null}})"},
            {{"edit", "c.mp4", "--trim-start", "9223372036854775807", "--speed", "fast"},
             head + R"(,"trimStartMs":9223372036854775807}})"},
        });
}

TEST(EditVerb, CollectsEveryValidOverlay) {
    const std::string head = R"({"name":"edit_video_clip","arguments":{"filePath":"c.mp4")";
    expect_calls(
        App::editor,
        {
            {{"edit", "c.mp4", "--overlay", R"({"text":"a"})", "--overlay", "{broken", "--overlay",
              R"( {"text":"c","at":[1,2]} )"},
             head + R"(,"textOverlays":[{"text":"a"},{"text":"c","at":[1,2]}]}})"},
            {{"edit", "c.mp4", "--overlay", "nope"}, head + "}}"},
            // The second --overlay is the first one's value; the object after it is no overlay.
            {{"edit", "c.mp4", "--overlay", "--overlay", R"({"text":"x"})"}, head + "}}"},
        });
}

TEST(EditVerb, NeedsASource) {
    expect_usage_errors({
        {{"edit"}, "edit needs a source: <file> or --gallery-id ID"},
        {{"edit", "--gallery-id"}, "edit needs a source: <file> or --gallery-id ID"},
    });
}
