// One command line of each verb through the built binary: the call reaches its application and
// no other, the run prints the path and succeeds; a usage error is one line before any
// connection. The verbs' tables (verbs/*_verb_test.cpp) go through every option in-process.

#include "selmo_names.hpp"

#include <gtest/gtest.h>

#include "verbs_fixture.hpp"

using namespace verb_checks;

// Both tables go through expect_calls, which gives each case fresh fake applications and runs the
// built binary. It then checks that the serving application got exactly the wanted tools/call
// params and that the other one got no connection.
TEST(VerbCalls, EachVerbSendsItsCallToItsApplication) {
    // Studio cases. A repeated --model or a second prompt sends only the first value (m1, "a
    // cat"), and an option the tool has no field for, such as --duration on image or --aspect on
    // music, is left out. --local picks text_to_speech_local, --id 7 is sent as the string "7",
    // and the paths of stitch and import keep their order around the options. For "-" the third
    // field is standard input: "[1, 2]" arrives compacted as "[1,2]", and project save keeps b
    // before a.
    expect_calls(
        Served::studio,
        {
            {{"image", "a dog", "--duration", "5", "--aspect", "1:1", "--model", "m1", "--model",
              "m2"},
             R"({"name":"generate_image_file","arguments":{"prompt":"a dog","model":"m1","aspect_ratio":"1:1"}})"},
            {{"video", "--aspect", "9:16", "--duration", "8", "--model", "veo", "a cat", "a dog"},
             R"({"name":"generate_video_file","arguments":{"prompt":"a cat","model":"veo","aspect_ratio":"9:16","duration_seconds":8}})"},
            {{"music", "calm piano", "--aspect", "16:9", "--duration", "30"},
             R"({"name":"generate_music_file","arguments":{"prompt":"calm piano","duration_seconds":30}})"},
            {{"tts", "--rate", "0.8", "--local", "--voice", "nova", "hi"},
             R"({"name":"text_to_speech_local","arguments":{"text":"hi","voice":"nova","rate":0.8}})"},
            {{"render", "-", "--name", "n"},
             R"({"name":"render_storyboard","arguments":{"storyboard_json":"[1,2]","name":"n"}})",
             "[1, 2]"},
            {{"project", "save", "--id", "7", "--name", "Trip"},
             R"({"name":"project_save","arguments":{"name":"Trip","storyboard_json":"{\"b\":1,\"a\":2}","project_id":"7"}})",
             "{ \"b\": 1,\n \"a\": 2 }"},
            {{"stitch", "a.png", "b.png", "c.mp4", "--audio", "m.mp3", "--seconds", "3"},
             R"({"name":"stitch_video","arguments":{"image_paths":["a.png","b.png","c.mp4"],"audio_path":"m.mp3","seconds_per_image":3}})"},
            {{"gallery", "--limit", "10", "--type", "video"},
             R"({"name":"list_gallery","arguments":{"type":"video","limit":10}})"},
            {{"import", "a.png", "--note", "from the shoot", "--type", "image", "../b.mov"},
             R"({"name":"import_media","arguments":{"paths":["a.png","../b.mov"],"type":"image","note":"from the shoot"}})"},
        });
    // Editor cases. compose turns aspect 16:9 into 1920 by 1080 and adds fps 30 and crf 20, which
    // its input never names. duration sends only the first of two files and sends nothing for
    // --timeout.
    expect_calls(
        Served::editor,
        {
            {{"compose", "-"},
             R"({"name":"render_video","arguments":{"clips":[],"width":1920,"height":1080,"fps":30,"crf":20}})",
             R"({"aspect":"16:9","clips":[]})"},
            {{"edit", "clip.mp4", "--trim-start", "500", "--trim-end", "4000", "--speed", "1.5"},
             R"({"name":"edit_video_clip","arguments":{"filePath":"clip.mp4","trimStartMs":500,"trimEndMs":4000,"speed":1.5}})"},
            {{"duration", "a.wav", "b.wav", "--timeout", "5"},
             R"({"name":"get_audio_duration","arguments":{"audioPath":"a.wav"}})"},
        });
}

TEST(VerbCalls, EachVerbRefusesItsUsageErrorBeforeAnyConnection) {
    // Each message must be the whole standard-error line after "brovik-selmo: ", with status 1 and
    // no connection. "-loud" does not count as music's prompt, and a bare --gallery-id leaves edit
    // with no source.
    expect_usage_errors({
        {{"image", "--model", "m1"}, "image needs a prompt"},
        {{"music", "-loud"}, "music needs a prompt"},
        {{"tts", "--local"}, "tts needs text"},
        {{"render", "--project", "p", "--draft"},
         "--draft drafts a new storyboard; it can't take --project"},
        {{"project", "open"}, "project open needs a project id or name"},
        {{"edit", "--gallery-id"}, "edit needs a source: <file> or --gallery-id ID"},
        {{"stitch", "--audio", "m.mp3"}, "stitch needs at least one image/clip path"},
        {{"import"}, "import needs at least one file path"},
        {{"duration"}, "duration needs an audio file path"},
    });
}
