// duration: the first path only; planned in-process from the command line.

#include "selmo_names.hpp"

#include <string>

#include "plan_checks.hpp"

using namespace plan_checks;

// The duration verb is expected to plan a get_audio_duration call for the editor carrying only the
// first positional, so "a.wav b.wav" sends audioPath "a.wav"; later paths and the --timeout value
// are dropped.
TEST(DurationVerb, SendsTheFirstPathOnly) {
    expect_calls(App::editor,
                 {
                     {{"duration", "voice.wav"},
                      R"({"name":"get_audio_duration","arguments":{"audioPath":"voice.wav"}})"},
                     {{"duration", "a.wav", "b.wav", "--timeout", "5"},
                      R"({"name":"get_audio_duration","arguments":{"audioPath":"a.wav"}})"},
                 });
}

// With no positional the plan is refused with its usage message; in the second case "5" is the
// value of --timeout, not a path.
TEST(DurationVerb, NeedsAPath) {
    expect_usage_errors({
        {{"duration"}, "duration needs an audio file path"},
        {{"duration", "--timeout", "5"}, "duration needs an audio file path"},
    });
}
