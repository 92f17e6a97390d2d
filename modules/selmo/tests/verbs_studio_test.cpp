// tts, gallery and import against a recording studio.

#include "selmo_names.hpp"

#include "verbs_fixture.hpp"

using namespace verb_checks;

// Without --local the rate is dropped and the plain tool is chosen, and a trailing --voice with no
// value is left out; with --local the rate is sent as a number (1 becomes 1.0). Options may stand
// before the text, and the arguments always come out as text, voice, rate.
TEST(TtsVerb, LocalChoosesTheToolAndEnablesTheRate) {
    expect_calls(
        Served::studio,
        {
            // No rate without --local; --voice standing last is absent.
            {{"tts", "hello", "--rate", "1.5", "--voice"},
             R"({"name":"text_to_speech","arguments":{"text":"hello"}})"},
            {{"tts", "--local", "hello", "--rate", "1"},
             R"({"name":"text_to_speech_local","arguments":{"text":"hello","rate":1.0}})"},
            {{"tts", "--rate", "0.8", "--local", "--voice", "nova", "hi"},
             R"({"name":"text_to_speech_local","arguments":{"text":"hi","voice":"nova","rate":0.8}})"},
            {{"tts", "hi", "--voice", "nova"},
             R"({"name":"text_to_speech","arguments":{"text":"hi","voice":"nova"}})"},
        });
}

// "inf" and "NaN" read as numbers but are not finite, so rate is sent as null; "fast" does not
// read as a number, so rate is left out altogether.
TEST(TtsVerb, RateThatIsNotAFiniteNumber) {
    expect_calls(Served::studio,
                 {
                     {{"tts", "t", "--local", "--rate", "inf"},
                      R"({"name":"text_to_speech_local","arguments":{"text":"t","rate":null}})"},
                     {{"tts", "t", "--local", "--rate", "NaN"},
                      R"({"name":"text_to_speech_local","arguments":{"text":"t","rate":null}})"},
                     {{"tts", "t", "--local", "--rate", "fast"},
                      R"({"name":"text_to_speech_local","arguments":{"text":"t"}})"},
                 });
}

// A --local flag on its own does not count as text, so both runs stop with the usage error.
TEST(TtsVerb, NeedsTextBeforeAnyConnection) {
    expect_usage_errors({
        {{"tts"}, "tts needs text"},
        {{"tts", "--local"}, "tts needs text"},
    });
}

// Bare gallery sends an empty arguments object; typed in either order, the options come out as
// type then limit.
TEST(GalleryVerb, SendsTypeThenLimitWhateverTheOrder) {
    expect_calls(Served::studio,
                 {
                     {{"gallery"}, R"({"name":"list_gallery","arguments":{}})"},
                     {{"gallery", "--limit", "10", "--type", "video"},
                      R"({"name":"list_gallery","arguments":{"type":"video","limit":10}})"},
                     // A stray word is ignored, and --app never moves a studio verb.
                     {{"gallery", "photos.png", "--limit", "3", "--app", "tauri"},
                      R"({"name":"list_gallery","arguments":{"limit":3}})"},
                 });
}

// Only whole numbers pass, and they pass unchanged: -1 and 0 are sent, while "2.5", "ten" and an
// empty value drop the limit.
TEST(GalleryVerb, LimitKeepsOnlyWholeNumbers) {
    expect_calls(
        Served::studio,
        {
            {{"gallery", "--limit", "ten"}, R"({"name":"list_gallery","arguments":{}})"},
            {{"gallery", "--limit", "2.5"}, R"({"name":"list_gallery","arguments":{}})"},
            {{"gallery", "--limit", ""}, R"({"name":"list_gallery","arguments":{}})"},
            {{"gallery", "--limit", "-1"}, R"({"name":"list_gallery","arguments":{"limit":-1}})"},
            {{"gallery", "--limit", "0"}, R"({"name":"list_gallery","arguments":{"limit":0}})"},
        });
}

// Paths keep their typed order and text ("../b.mov", "-", even ""), with options mixed in between;
// type then precedes note.
TEST(ImportVerb, SendsEveryPathAsTypedThenTypeAndNote) {
    expect_calls(
        Served::studio,
        {
            {{"import", "a.png", "--note", "from the shoot", "--type", "image", "../b.mov"},
             R"({"name":"import_media","arguments":{"paths":["a.png","../b.mov"],"type":"image","note":"from the shoot"}})"},
            {{"import", "-", ""}, R"({"name":"import_media","arguments":{"paths":["-",""]}})"},
        });
}

// The values of --type and --note are not taken as paths, so the second run still lacks one.
TEST(ImportVerb, NeedsAPathBeforeAnyConnection) {
    expect_usage_errors({
        {{"import"}, "import needs at least one file path"},
        {{"import", "--type", "image", "--note", "n"}, "import needs at least one file path"},
    });
}
