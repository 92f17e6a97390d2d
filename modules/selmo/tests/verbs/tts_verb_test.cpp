// tts: the tool --local chooses, and the rate it enables; planned in-process from the command line.

#include "selmo_names.hpp"

#include <string>

#include "plan_checks.hpp"

using namespace plan_checks;

// --rate is read only with --local, which also picks text_to_speech_local. "1" is sent as 1.0,
// members go in the order text, voice, rate, and options may stand before the text.
TEST(TtsVerb, LocalChoosesTheToolAndEnablesTheRate) {
    expect_calls(
        App::studio,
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

// A value that parses as a number but is not finite (inf, NaN) is sent as null, while one that
// does not parse at all leaves rate out.
TEST(TtsVerb, RateThatIsNotAFiniteNumber) {
    expect_calls(App::studio,
                 {
                     {{"tts", "t", "--local", "--rate", "inf"},
                      R"({"name":"text_to_speech_local","arguments":{"text":"t","rate":null}})"},
                     {{"tts", "t", "--local", "--rate", "NaN"},
                      R"({"name":"text_to_speech_local","arguments":{"text":"t","rate":null}})"},
                     {{"tts", "t", "--local", "--rate", "fast"},
                      R"({"name":"text_to_speech_local","arguments":{"text":"t"}})"},
                 });
}

// --local is a flag, not text, so it alone still fails.
TEST(TtsVerb, NeedsTextBeforeAnyConnection) {
    expect_usage_errors({
        {{"tts"}, "tts needs text"},
        {{"tts", "--local"}, "tts needs text"},
    });
}
