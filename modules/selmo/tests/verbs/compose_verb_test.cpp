// compose: a timeline completed with its frame size, rate and quality; planned in-process from the
// command line.

#include "selmo_names.hpp"

#include <string>

#include "plan_checks.hpp"
#include "temp_file.hpp"

using namespace plan_checks;
using verb_checks::TempFile;

// The third string of each entry is fed as standard input. Aspect 16:9 gives 1920x1080, 1:1 gives
// 1080x1080, and anything else, including " 16:9", "4:3" or 5, gives 1080x1920. fps 30 and crf 20
// are the defaults. Members already present, even "x" or null, are kept. Missing ones are appended
// in the order width, height, fps, crf. An array is passed through unchanged.
TEST(ComposeVerb, CompletesFrameRateAndQuality) {
    const std::string head = R"({"name":"render_video","arguments":)";
    const std::string portrait = R"({"width":1080,"height":1920,"fps":30,"crf":20}})";
    expect_calls(
        App::editor,
        {
            {{"compose"},
             head + R"({"clips":[{"src":"a.mp4"}],"width":1920,"height":1080,"fps":30,"crf":20}})",
             R"({"aspect":"16:9","clips":[{"src":"a.mp4"}]})"},
            {{"compose"},
             head + R"({"title":"t","width":720,"height":1080,"fps":30,"crf":20}})",
             R"({"title":"t","aspect":"1:1","width":720})"},
            // The last member takes the place of "aspect".
            {{"compose"},
             head + R"({"a":1,"c":3,"b":2,"width":1080,"height":1080,"fps":30,"crf":20}})",
             R"({"a":1,"aspect":"1:1","b":2,"c":3})"},
            {{"compose"},
             head + R"({"fps":24,"crf":18,"width":1080,"height":1920}})",
             R"({"fps":24,"crf":18})"},
            {{"compose"},
             head + R"({"width":"x","height":1920,"fps":30,"crf":20}})",
             R"({"width":"x"})"},
            {{"compose"},
             head + R"({"width":null,"height":1080,"fps":30,"crf":20}})",
             R"({"width":null,"aspect":"16:9"})"},
            {{"compose"}, head + portrait, R"({"aspect":" 16:9"})"},
            {{"compose"}, head + portrait, R"({"aspect":"4:3"})"},
            {{"compose"}, head + portrait, R"({"aspect":5})"},
            {{"compose"}, head + R"([{"aspect":"16:9"},2]})", R"([{"aspect":"16:9"},2])"},
        });
}

// Both entries must give the same call: one reads the timeline from the named file, and "-" reads
// it from standard input.
TEST(ComposeVerb, ReadsAFileOrStandardInput) {
    const TempFile timeline("{\n  \"aspect\": \"16:9\",\n  \"clips\": []\n}\n");
    const std::string want =
        R"({"name":"render_video","arguments":{"clips":[],"width":1920,"height":1080,"fps":30,"crf":20}})";
    expect_calls(App::editor, {
                                  {{"compose", timeline.path()}, want},
                                  {{"compose", "-"}, want, R"({"aspect":"16:9","clips":[]})"},
                              });
}
