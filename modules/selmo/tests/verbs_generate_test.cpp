// image, video and music against a recording studio.

#include "selmo_names.hpp"

#include "verbs_fixture.hpp"

using namespace verb_checks;

// Members go out in the fixed order prompt, model, aspect_ratio, duration_seconds. An empty prompt
// still counts as a prompt, and --model with no value after it sends no model.
TEST(GenerateVerbs, SendEachKindItsOwnOptionsInFixedOrder) {
    expect_calls(
        Served::studio,
        {
            // Only the first positional is the prompt, wherever the options stand.
            {{"video", "--aspect", "9:16", "--duration", "8", "--model", "veo", "a cat", "a dog"},
             R"({"name":"generate_video_file","arguments":{"prompt":"a cat","model":"veo","aspect_ratio":"9:16","duration_seconds":8}})"},
            // image takes no duration, music no aspect; the first --model counts.
            {{"image", "a dog", "--duration", "5", "--aspect", "1:1", "--model", "m1", "--model",
              "m2"},
             R"({"name":"generate_image_file","arguments":{"prompt":"a dog","model":"m1","aspect_ratio":"1:1"}})"},
            {{"music", "calm piano", "--aspect", "16:9", "--duration", "30"},
             R"({"name":"generate_music_file","arguments":{"prompt":"calm piano","duration_seconds":30}})"},
            {{"image", ""}, R"({"name":"generate_image_file","arguments":{"prompt":""}})"},
            {{"image", "p", "--model"},
             R"({"name":"generate_image_file","arguments":{"prompt":"p"}})"},
        });
}

// The duration must be a whole number within signed 64-bit range. "5.5", "", "-" and
// 9223372036854775808, one past the largest such value, are left out, while a sign is accepted, so
// "+7" goes out as 7.
TEST(GenerateVerbs, DurationKeepsOnlySignedWholeNumbers) {
    expect_calls(
        Served::studio,
        {
            {{"music", "p", "--duration", "5.5"},
             R"({"name":"generate_music_file","arguments":{"prompt":"p"}})"},
            {{"music", "p", "--duration", ""},
             R"({"name":"generate_music_file","arguments":{"prompt":"p"}})"},
            {{"music", "p", "--duration", "-"},
             R"({"name":"generate_music_file","arguments":{"prompt":"p"}})"},
            {{"music", "p", "--duration", "9223372036854775808"},
             R"({"name":"generate_music_file","arguments":{"prompt":"p"}})"},
            {{"video", "p", "--duration", "-3"},
             R"({"name":"generate_video_file","arguments":{"prompt":"p","duration_seconds":-3}})"},
            {{"video", "p", "--duration", "+7"},
             R"({"name":"generate_video_file","arguments":{"prompt":"p","duration_seconds":7}})"},
        });
}

// --model takes "--json" as its value and sends it as the model, yet the same word also turns on
// JSON output.
TEST(GenerateVerbs, ModelNamedLikeJsonIsSentAndStillSwitchesToJson) {
    const Apps apps;
    const RunResult run = apps.run({"image", "p", "--model", "--json"});
    EXPECT_EQ(R"({"name":"generate_image_file","arguments":{"prompt":"p","model":"--json"}})",
              sent_call(apps.studio));
    // In JSON mode the studio's answer comes back as one line with ok, suite, tool, the text and
    // the structured result.
    EXPECT_EQ(R"({"ok":true,"suite":"studio","tool":"generate_image_file","text":"ok",)"
              R"("structured":{"path":"/out/generate_image_file.bin"}})"
              "\n",
              run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
}

// --model takes "m1" as its value, which leaves no prompt.
TEST(GenerateVerbs, NeedAPromptBeforeAnyConnection) {
    expect_usage_errors({
        {{"image"}, "image needs a prompt"},
        {{"image", "--model", "m1"}, "image needs a prompt"},
        // A prompt that starts with '-' reads as a flag.
        {{"music", "-loud"}, "music needs a prompt"},
    });
}

TEST(GenerateVerbs, UsageErrorInJsonModeGoesToStdout) {
    const Apps apps;
    const RunResult run = apps.run({"image", "--json"});
    EXPECT_EQ(R"({"ok":false,"error":"image needs a prompt"})"
              "\n",
              run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(1, run.status);
    // No connection is made, because the missing prompt is found while planning.
    EXPECT_EQ(0, apps.connections());
}
