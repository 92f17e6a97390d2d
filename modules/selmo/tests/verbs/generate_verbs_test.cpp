// image, video and music: each kind its own options, in a fixed order; planned in-process from the
// command line.

#include "selmo_names.hpp"

#include <string>

#include "plan_checks.hpp"

using namespace plan_checks;

TEST(GenerateVerbs, SendEachKindItsOwnOptionsInFixedOrder) {
    expect_calls(
        App::studio,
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

TEST(GenerateVerbs, DurationKeepsOnlySignedWholeNumbers) {
    expect_calls(
        App::studio,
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

TEST(GenerateVerbs, NeedAPromptBeforeAnyConnection) {
    expect_usage_errors({
        {{"image"}, "image needs a prompt"},
        {{"image", "--model", "m1"}, "image needs a prompt"},
        // A prompt that starts with '-' reads as a flag.
        {{"music", "-loud"}, "music needs a prompt"},
    });
}
