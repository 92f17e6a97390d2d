// Hints for a person after a failure: which one each failure gets, in-process. Whether they
// reach a terminal only is e2e/hints_run_test.cpp's.

#include "selmo_names.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "file_here.hpp"
#include "frontend/options.hpp"
#include "verbs/hints.hpp"
#include "verbs/table.hpp"

namespace {

// The hint expected when a relative path names a file that exists in the test's working folder: it
// suggests the absolute path, since the application resolves relative paths from its own folder.
std::string path_hint(const std::string& absolute) {
    return "the application reads relative paths from its own folder; try " + absolute;
}

// The plan `command` (the verb and its arguments) makes.
CallPlan hint_plan(const std::vector<std::string>& command) {
    // Plans the way planned_call does, looking the verb up by its first word and reading the rest
    // through the shared option table, but without redirecting standard input.
    const Verb* verb = find_verb(command.front());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void and this helper returns a plan.
    EXPECT_NE(nullptr, verb) << command.front();
    auto plan =
        verb->plan(*verb, read_options(Args(command.begin() + 1, command.end()), option_names()));
    // A refused plan is recorded with its message, and an empty CallPlan is returned so the
    // caller's case still runs and reports its own mismatch.
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
    return plan ? std::move(*plan) : CallPlan{};
}

} // namespace

// Each case checks the hint for an unknown verb; per the cases, letter case is ignored, a
// six-letter verb such as status accepts two slips ("stat"), and short verbs accept one ("ts" or
// "tss" for tts, but not "tsx").
TEST(Hints, AnUnknownVerbCloseToAKnownOneIsNamed) {
    const struct {
        const char* typed;
        // A null hint means the case expects std::nullopt; otherwise it expects the exact text.
        const char* hint; // none when null
    } k_cases[] = {
        {"statsu", "did you mean 'status'?"},
        {"imgae", "did you mean 'image'?"},
        {"gallry", "did you mean 'gallery'?"},
        {"STATUS", "did you mean 'status'?"},
        {"stat", "did you mean 'status'?"},
        {"vidoe", "did you mean 'video'?"},
        {"compse", "did you mean 'compose'?"},
        {"ts", "did you mean 'tts'?"},
        {"eidt", "did you mean 'edit'?"},
        // A verb of four letters or fewer takes one slip, not two.
        {"et", nullptr},
        {"tss", "did you mean 'tts'?"},
        {"tsx", nullptr},
        {"xtsx", nullptr},
        {"frob", nullptr},
        {"x", nullptr},
        {"--json", nullptr},
        {"statusstatus", nullptr},
        {"caf\xc3\xa9", nullptr},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.typed);
        // SCOPED_TRACE above tags any failure with the typed word, since all cases share one loop.
        const auto hint = unknown_verb_hint(c.typed);
        if (c.hint == nullptr) {
            EXPECT_EQ(std::nullopt, hint);
        } else {
            // value_or("(none)") turns a missing hint into a readable mismatch instead of throwing
            // bad_optional_access.
            EXPECT_EQ(c.hint, hint.value_or("(none)"));
        }
    }
}

// A tool failure is expected to suggest an absolute path only for a relative argument that names
// an existing regular file here; missing names, already absolute paths, a directory, a gallery id,
// a document the client reads itself and an image prompt get none.
TEST(Hints, AFailedCallNamesTheAbsolutePathOfAFileHere) {
    const FileHere wav(".wav");
    const FileHere png(".png");
    const FileHere timeline(".json");
    // The process id keeps test processes running at the same time from sharing one folder.
    const std::string folder = "hint-probe-folder-" + std::to_string(::getpid());
    // The folder has to exist so that the directory case tests a real directory rather than a
    // missing name.
    std::filesystem::create_directory(folder);
    const struct {
        std::vector<std::string> command;
        bool reached;
        std::string hint; // none when empty
    } k_cases[] = {
        {{"duration", wav.name()}, true, path_hint(wav.absolute())},
        {{"duration", "./" + wav.name()}, true, path_hint(wav.absolute())},
        {{"duration", "no-such-" + wav.name()}, true, ""},
        {{"duration", wav.absolute()}, true, ""},
        {{"duration", folder}, true, ""},
        // An application that never heard the call says nothing of its paths.
        {{"duration", wav.name()}, false, ""},
        {{"edit", png.name(), "--speed", "2"}, true, path_hint(png.absolute())},
        {{"edit", "--gallery-id", png.name()}, true, ""},
        {{"stitch", "a-missing.png", png.name()}, true, path_hint(png.absolute())},
        {{"stitch", png.absolute(), "--audio", wav.name()}, true, path_hint(wav.absolute())},
        {{"import", png.name()}, true, path_hint(png.absolute())},
        // A document the client reads itself is no path of the application's.
        {{"compose", timeline.name()}, true, ""},
        {{"image", png.name()}, true, ""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.command) + (c.reached ? "" : ", not reached"));
        const CallPlan plan = hint_plan(c.command);
        // Reached cases fail inside the tool with a missing-file message; unreached ones fail as
        // not_reachable, which the cases expect never to produce a path hint.
        const Failure failure = c.reached ? Failure{Failure::Kind::tool_error, "File not found"}
                                          : Failure{Failure::Kind::not_reachable, "down"};
        // The route keeps the plan's own home and marks it as not missed, so a routing hint cannot
        // be produced and only the path rule decides.
        const auto hint = call_hint(plan, failure, Route{.app = plan.home, .home_missed = false});
        EXPECT_EQ(c.hint, hint.value_or(""));
    }
    // Removing the folder only after the loop keeps it present for every case.
    std::filesystem::remove(folder);
}

// The hints told by what went wrong: which application offers a routed tool when it could not be
// reached, which variable set an address that could not be reached, how long a time-out waited.
// Only an application that answered the call says anything of its paths.
TEST(Hints, EachFailureKindHasItsOwn) {
    // The studio variable points at an address nothing answers; the editor's URL variable is
    // cleared, so its hint is expected to come from the port variable, giving port 9500.
    const FileHere wav(".wav");
    const ScopedEnv studio_url("BROVIK_SELMO_STUDIO_URL", "http://127.0.0.1:1/mcp");
    const ScopedEnv editor_url("BROVIK_SELMO_EDITOR_URL", std::nullopt);
    const ScopedEnv editor_port("QUENDA_SELMO_MCP_PORT", "9500");
    using Kind = Failure::Kind;
    // Each case pairs a command, a failure kind and a route with the exact hint expected; an empty
    // hint means none.
    const struct {
        const char* name;
        std::vector<std::string> command;
        Kind kind;
        Route route;
        std::string hint; // none when empty
    } k_cases[] = {
        {"routed, its home not reachable, the other without the tool",
         {"duration", wav.name()},
         Kind::rpc_error,
         {.app = App::studio, .home_missed = true},
         "the editor offers get_audio_duration, and it is not reachable \u2014 launch the Quenda "
         "Selmo app"},
        {"the studio's address from its variable",
         {"image", "x"},
         Kind::not_reachable,
         {.app = App::studio, .home_missed = false},
         "BROVIK_SELMO_STUDIO_URL set the studio's address: http://127.0.0.1:1/mcp"},
        {"the editor's port from its variable",
         {"edit", "c.mp4"},
         Kind::not_reachable,
         {.app = App::editor, .home_missed = false},
         "QUENDA_SELMO_MCP_PORT set the editor's address: http://127.0.0.1:9500/mcp"},
        {"routed to the studio, whose address a variable set",
         {"stitch", "a.png"},
         Kind::not_reachable,
         {.app = App::studio, .home_missed = false},
         "BROVIK_SELMO_STUDIO_URL set the studio's address: http://127.0.0.1:1/mcp"},
        {"a time-out, in the verb's seconds",
         {"gallery"},
         Kind::timed_out,
         {.app = App::studio, .home_missed = false},
         "no answer within 60 seconds; --timeout SECS allows longer"},
        {"a time-out of --timeout 1",
         {"gallery", "--timeout", "1"},
         Kind::timed_out,
         {.app = App::studio, .home_missed = false},
         "no answer within 1 second; --timeout SECS allows longer"},
        {"a relative path after a time-out: the application said nothing of it",
         {"duration", wav.name()},
         Kind::timed_out,
         {.app = App::editor, .home_missed = false},
         "no answer within 60 seconds; --timeout SECS allows longer"},
        {"a relative path after the tool failed",
         {"duration", wav.name()},
         Kind::tool_error,
         {.app = App::editor, .home_missed = false},
         path_hint(wav.absolute())},
        {"a stream cut: nothing to say",
         {"duration", wav.name()},
         Kind::cut,
         {.app = App::editor, .home_missed = false},
         ""},
        {"an HTTP status: nothing to say",
         {"image", "x"},
         Kind::http_status,
         {.app = App::studio, .home_missed = false},
         ""},
    };
    // The failure message is the same "m" for every case, so only the kind, the route and the plan
    // decide the hint; a time-out of 1 is expected to read "second", not "seconds".
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const auto hint = call_hint(hint_plan(c.command), Failure{c.kind, "m"}, c.route);
        EXPECT_EQ(c.hint, hint.value_or(""));
    }
}
