// The verbs' plans, in-process: from a command line to the call it will make, or to its usage
// message, with nothing sent. The tables of each verb (render_verb_test.cpp and the rest) go
// through every option; e2e/verb_calls_test.cpp runs one command line of each verb through the
// built binary.

#include "selmo_names.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "verbs/table.hpp"

namespace {

// Unlike hint_plan, an unknown word or a verb row without a plan function becomes an error text,
// so the refusal test can check messages without dereferencing null.
std::expected<CallPlan, std::string> plan_of(const std::vector<std::string>& command) {
    const Verb* verb = find_verb(command.front());
    if (verb == nullptr || verb->plan == nullptr) {
        return std::unexpected("no plan for " + command.front());
    }
    return verb->plan(*verb,
                      read_options(Args(command.begin() + 1, command.end()), option_names()));
}

} // namespace

// Each row checks the planned tool, the arguments as compact text, the home application, whether
// the call is routed and the time-out in seconds.
TEST(Plans, TurnEachCommandLineIntoItsCall) {
    const struct {
        std::vector<std::string> command;
        const char* tool;
        const char* arguments;
        App home;
        // Expected true only for edit, stitch and duration; stitch stays at home studio even with
        // --app tauri.
        bool routed;
        // The per-verb default when --timeout is absent or unreadable: 300 for image, video,
        // music, tts and edit, 900 for render, 600 for stitch, 120 for import, 60 for gallery,
        // project open and duration; "5s" falls back to 300, while an explicit 0 is kept.
        std::uint64_t timeout;
    } k_cases[] = {
        {{"image", "a fox", "--aspect", "16:9", "--duration", "3"},
         "generate_image_file",
         R"({"prompt":"a fox","aspect_ratio":"16:9"})",
         App::studio,
         false,
         300},
        {{"video", "--duration", "3", "waves", "--timeout", "5"},
         "generate_video_file",
         R"({"prompt":"waves","duration_seconds":3})",
         App::studio,
         false,
         5},
        {{"music", "m", "--aspect", "1:1", "--model", "x", "--timeout", "5s"},
         "generate_music_file",
         R"({"prompt":"m","model":"x"})",
         App::studio,
         false,
         300},
        {{"tts", "hi", "--local", "--rate", "1.5", "--voice", "en"},
         "text_to_speech_local",
         R"({"text":"hi","voice":"en","rate":1.5})",
         App::studio,
         false,
         300},
        {{"tts", "hi", "--rate", "2"},
         "text_to_speech",
         R"({"text":"hi"})",
         App::studio,
         false,
         300},
        {{"render", "--project", "p1"},
         "render_storyboard",
         R"({"project_id":"p1"})",
         App::studio,
         false,
         900},
        {{"project", "list", "--timeout", "0"}, "project_list", "{}", App::studio, false, 0},
        {{"project", "open", "--id", "7"}, "project_open", R"({"id":"7"})", App::studio, false, 60},
        {{"project", "--id", "7", "open", "Morning"},
         "project_open",
         R"({"id":"Morning"})",
         App::studio,
         false,
         60},
        {{"edit", "c.mp4", "--overlay", R"({"text":"t"})", "--overlay", "not json", "--speed",
          "inf", "--trim-start", "1.5", "--label", "L"},
         "edit_video_clip",
         R"({"filePath":"c.mp4","speed":null,"textOverlays":[{"text":"t"}],"prompt":"L"})",
         App::editor,
         true,
         300},
        {{"edit", "c.mp4", "--gallery-id", "videos/w.mp4", "--trim-end", "-5"},
         "edit_video_clip",
         R"({"galleryId":"videos/w.mp4","trimEndMs":-5})",
         App::editor,
         true,
         300},
        {{"stitch", "a.png", "-", "--fps", "30", "--app", "tauri", "--seconds", "2.5"},
         "stitch_video",
         R"({"image_paths":["a.png","-"],"fps":30})",
         App::studio,
         true,
         600},
        {{"gallery", "--limit", "10", "--type", "video", "stray"},
         "list_gallery",
         R"({"type":"video","limit":10})",
         App::studio,
         false,
         60},
        {{"import", "a", "--type", "t", "b", "--note", "n"},
         "import_media",
         R"({"paths":["a","b"],"type":"t","note":"n"})",
         App::studio,
         false,
         120},
        {{"duration", "x.wav", "y.wav"},
         "get_audio_duration",
         R"({"audioPath":"x.wav"})",
         App::editor,
         true,
         60},
    };
    // Arguments are compared as text, so member order matters: edit is expected to put speed
    // before textOverlays and prompt, and a non-finite speed to become null.
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.command));
        const auto plan = plan_of(c.command);
        ASSERT_TRUE(plan.has_value()) << plan.error();
        EXPECT_EQ(c.tool, plan->tool);
        // For project open, the positional after the sub-verb is the id ("Morning"), not --id 7;
        // tts without --local drops voice and rate.
        EXPECT_EQ(c.arguments, to_text(plan->arguments));
        EXPECT_EQ(c.home, plan->home);
        EXPECT_EQ(c.routed, plan->routed);
        EXPECT_EQ(c.timeout, plan->timeout);
    }
}

// Each case must be refused with exactly its message, covering a missing prompt, text, source or
// path, an unknown or absent project sub-verb, and --draft combined with --project.
TEST(Plans, RefuseWhatCannotBeCalled) {
    const struct {
        std::vector<std::string> command;
        const char* message;
    } k_cases[] = {
        {{"image"}, "image needs a prompt"},
        {{"video", "--model", "m"}, "video needs a prompt"},
        {{"tts", "--voice", "v"}, "tts needs text"},
        {{"render", "--project", "p", "--draft"},
         "--draft drafts a new storyboard; it can't take --project"},
        {{"project"}, "project needs a sub-verb: save | list | open"},
        {{"project", "save", "s.json"}, "project save needs --name"},
        {{"project", "open"}, "project open needs a project id or name"},
        {{"project", "delete"}, "unknown project sub-verb 'delete' \u2014 save | list | open"},
        {{"edit", "--label", "x"}, "edit needs a source: <file> or --gallery-id ID"},
        {{"stitch", "--audio", "a.wav"}, "stitch needs at least one image/clip path"},
        {{"import", "--note", "n"}, "import needs at least one file path"},
        {{"duration", "--timeout", "5"}, "duration needs an audio file path"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.command));
        const auto plan = plan_of(c.command);
        // ASSERT stops this case before error() is read from a plan that succeeded.
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(c.message, plan.error());
    }
}
