// Hints for a person after a failure: which ones are given, and that they reach a terminal
// only. Piped and with --json, every byte stays as it was.

#include "selmo_names.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/options.hpp"
#include "terminal_run.hpp"
#include "verbs/hints.hpp"
#include "verbs/table.hpp"
#include "verbs_fixture.hpp"

using namespace verb_checks;

namespace {

using namespace std::chrono_literals;

// A file in the current folder for the length of a test, named for this process.
class FileHere {
  public:
    // The name joins "hint-probe-", this process's id and `suffix`: for process 4242 and ".wav" it
    // is "hint-probe-4242.wav". Test processes running at once in the same folder therefore never
    // share a file. The content defaults to "{}", so each file holds something.
    explicit FileHere(const std::string& suffix, const std::string& content = "{}")
        : m_name("hint-probe-" + std::to_string(::getpid()) + suffix) {
        // Mode "w" creates the file or empties one already there. A failure to open is a non-fatal
        // expectation, so the test goes on and its cases then fail in their own way.
        std::FILE* file = std::fopen(m_name.c_str(), "w");
        EXPECT_NE(nullptr, file) << m_name;
        if (file != nullptr) {
            std::fputs(content.c_str(), file);
            std::fclose(file);
        }
    }
    // The result of remove is ignored, so a file that was never created or is already gone does
    // not fail the test.
    ~FileHere() { std::remove(m_name.c_str()); }
    // Copying is deleted so that exactly one object removes each file.
    FileHere(const FileHere&) = delete;
    FileHere& operator=(const FileHere&) = delete;

    // The bare relative name is what the cases pass to a verb to draw the relative-path hint;
    // absolute() gives the form that hint should name.
    const std::string& name() const { return m_name; }
    // Where it is, as a person would type it from anywhere.
    std::string absolute() const { return (std::filesystem::current_path() / m_name).string(); }

  private:
    std::string m_name;
};

// Tests compare whole hint strings, so this text must match call_hint's wording exactly.
std::string path_hint(const std::string& absolute) {
    return "the application reads relative paths from its own folder; try " + absolute;
}

// The plan `command` (the verb and its arguments) makes.
CallPlan hint_plan(const std::vector<std::string>& command) {
    // The first word selects the verb. The rest is read with the shared option names, as the
    // command line would be.
    const Verb* verb = find_verb(command.front());
    EXPECT_NE(nullptr, verb) << command.front();
    auto plan =
        verb->plan(*verb, read_options(Args(command.begin() + 1, command.end()), option_names()));
    // When planning fails, its error is printed and an empty CallPlan is returned, so the table
    // loop goes on to its other cases.
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
    return plan ? std::move(*plan) : CallPlan{};
}

// An editor whose calls fail with `text`, after `pause`.
Handler failing_after(std::string text, std::chrono::milliseconds pause) {
    // Every request other than tools/call gets the ordinary editor's answer. The run can therefore
    // connect and find its tool, and only the call itself fails.
    const Handler plain = McpApp{.tools = k_editor_tools}.handler();
    return [=](const Request& request) {
        if (request.method() != "tools/call") {
            return plain(request);
        }
        // The reply reuses the request's own id so that the client matches it to the call. The
        // third argument, true, makes this the failed call the comment above describes, with
        // `text` as its message.
        const Json answer =
            McpApp::answer(request.json()["id"], McpApp::tool_result(text, nullptr, true));
        Script script = send(http_reply(200, "application/json", to_text(answer)));
        // Only the first step is delayed. That delay is how long the run waits with a call in
        // flight before the failure arrives.
        script.steps.front().pause = pause;
        return script;
    };
}

} // namespace

TEST(Hints, AnUnknownVerbCloseToAKnownOneIsNamed) {
    // The cases show the rules. Letter case is ignored (STATUS). A verb longer than four letters
    // takes two slips ("stat" for status), while tts and edit take only one ("ts", "eidt"). That
    // is why "et" and "tsx", each two slips away, get nothing. Options, single letters and far-off
    // words get no hint either.
    const struct {
        const char* typed;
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
    // A null hint expects nullopt. Otherwise value_or("(none)") turns a missing hint into a
    // readable mismatch rather than a thrown exception.
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.typed);
        const auto hint = unknown_verb_hint(c.typed);
        if (c.hint == nullptr) {
            EXPECT_EQ(std::nullopt, hint);
        } else {
            EXPECT_EQ(c.hint, hint.value_or("(none)"));
        }
    }
}

TEST(Hints, AFailedCallNamesTheAbsolutePathOfAFileHere) {
    const FileHere wav(".wav");
    const FileHere png(".png");
    const FileHere timeline(".json");
    // The folder is named per process like the files. It shows that a path naming an existing
    // directory draws no hint.
    const std::string folder = "hint-probe-folder-" + std::to_string(::getpid());
    std::filesystem::create_directory(folder);
    // A bare name and "./name" both hint with the absolute path. A missing file, a path already
    // absolute, a directory and the value of an option such as --gallery-id get none. With several
    // paths, stitch names the one that exists here.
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
        // Reached cases fail as a tool error. Not-reached cases fail as not_reachable, and the
        // table expects no path hint for them.
        const Failure failure = c.reached ? Failure{Failure::Kind::tool_error, "File not found"}
                                          : Failure{Failure::Kind::not_reachable, "down"};
        // The route is the plan's own home, and its home was not missed, so only the path rule
        // decides the hint.
        const auto hint = call_hint(plan, failure, Route{.app = plan.home, .home_missed = false});
        EXPECT_EQ(c.hint, hint.value_or(""));
    }
    // Expectations in the loop are non-fatal, so this cleanup runs whatever the cases found.
    std::filesystem::remove(folder);
}

// The hints told by what went wrong: which application offers a routed tool when it could not be
// reached, which variable set an address that could not be reached, how long a time-out waited.
// Only an application that answered the call says anything of its paths.
TEST(Hints, EachFailureKindHasItsOwn) {
    const FileHere wav(".wav");
    const ScopedEnv studio_url("BROVIK_SELMO_STUDIO_URL", "http://127.0.0.1:1/mcp");
    const ScopedEnv editor_url("BROVIK_SELMO_EDITOR_URL", std::nullopt);
    const ScopedEnv editor_port("QUENDA_SELMO_MCP_PORT", "9500");
    using Kind = Failure::Kind;
    // The time-out hint uses the verb's own seconds (60 for gallery unless --timeout is given) and
    // says "1 second" in the singular.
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
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The failure message is a fixed "m": these hints depend on the kind, the route and the
        // command, not on the message.
        const auto hint = call_hint(hint_plan(c.command), Failure{c.kind, "m"}, c.route);
        EXPECT_EQ(c.hint, hint.value_or(""));
    }
}

TEST(Hints, OnATerminalOnly) {
    const FileHere wav(".wav");
    const std::string unknown =
        "brovik-selmo: unknown verb 'statsu' \u2014 see brovik selmo --help";
    const std::string json_unknown =
        "{\"ok\":false,\"error\":\"unknown verb 'statsu' \u2014 see brovik selmo --help\"}";
    // The editor fails each call at once with "File not found".
    FakeSuite editor(failing_after("File not found", 0ms));
    // The studio points at a closed address and the editor at the failing fake, so duration's call
    // reaches the editor.
    const RunOptions to_editor = pointing_at(closed_url(), editor.url());
    // On a terminal, each hint follows its message. Piped, the bytes are the message alone. With
    // --json, the same JSON line appears on both and no hint does, while "frob" gets no hint
    // anywhere.
    const struct {
        std::vector<std::string> args;
        // The last lines on a terminal, and what is written piped.
        std::vector<std::string> screen;
        std::string piped_out;
        std::string piped_err;
    } k_cases[] = {
        {{"statsu"}, {unknown, "hint: did you mean 'status'?"}, "", unknown + "\n"},
        {{"frob"},
         {"brovik-selmo: unknown verb 'frob' \u2014 see brovik selmo --help"},
         "",
         "brovik-selmo: unknown verb 'frob' \u2014 see brovik selmo --help\n"},
        {{"statsu", "--json"}, {json_unknown}, json_unknown + "\n", ""},
        {{"duration", wav.name()},
         {"brovik-selmo: File not found", "hint: " + path_hint(wav.absolute())},
         "",
         "brovik-selmo: File not found\n"},
        {{"duration", wav.name(), "--json"},
         {R"({"ok":false,"error":"File not found"})"},
         R"({"ok":false,"error":"File not found"})"
         "\n",
         ""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The same arguments run twice, once under a terminal here and once piped below, with the
        // same environment.
        const TerminalRun screen = run_on_terminal(c.args, {.env = to_editor.env});
        EXPECT_EQ(1, screen.status);
        // Only the last lines of the final screen are compared, as many as the case lists.
        const auto lines = final_screen(screen.bytes);
        // This is fatal, so the iterator arithmetic below never runs out of range.
        ASSERT_GE(lines.size(), c.screen.size()) << screen.bytes;
        EXPECT_EQ(c.screen,
                  std::vector<std::string>(
                      lines.end() - static_cast<std::ptrdiff_t>(c.screen.size()), lines.end()))
            << testing::PrintToString(screen.bytes);

        const RunResult piped = run_selmo(c.args, to_editor);
        EXPECT_EQ(1, piped.status);
        EXPECT_EQ(c.piped_out, piped.out);
        EXPECT_EQ(c.piped_err, piped.err);
    }
}

// The hints told by what went wrong, end to end: on a terminal the line after the message; piped,
// the message alone, as ever.
TEST(Hints, WhatWentWrongOnATerminal) {
    // Calls get no bytes and are held open, while the other requests get a normal studio's
    // answers. The run therefore connects and then waits on the call alone.
    FakeSuite hanging([](const Request& request) {
        if (request.method() == "tools/call") {
            return Script{.steps = {}, .hang = true};
        }
        return McpApp{.tools = k_studio_tools}.handler()(request);
    });
    // This studio lacks the duration tool, and the editor is down, so the routed call falls to an
    // application that cannot answer.
    FakeSuite studio_without(
        failing({"generate_image_file"}, "Tool get_audio_duration not found").handler());
    const std::string down = closed_url();
    const std::string timed_out = "brovik-selmo: " + hanging.url() +
                                  ": Timeout was reached: the time-out of 1 second ran out";
    const std::string not_reachable =
        "brovik-selmo: the studio suite is not reachable (" + down + ": Couldn't connect to server";
    const struct {
        const char* name;
        std::vector<std::string> args;
        RunOptions options;
        std::string message; // the start of the failure's line
        std::string hint;
    } k_cases[] = {
        {"a time-out",
         {"gallery", "--timeout", "1"},
         pointing_at(hanging.url(), down),
         timed_out,
         "hint: no answer within 1 second; --timeout SECS allows longer"},
        {"an address from the environment",
         {"image", "x"},
         pointing_at(down, down),
         not_reachable,
         "hint: BROVIK_SELMO_STUDIO_URL set the studio's address: " + down},
        {"a routed tool whose application is down",
         {"duration", "a.wav"},
         pointing_at(studio_without.url(), down),
         "brovik-selmo: Tool get_audio_duration not found",
         "hint: the editor offers get_audio_duration, and it is not reachable \u2014 launch the "
         "Quenda Selmo app"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const TerminalRun screen = run_on_terminal(c.args, {.env = c.options.env});
        EXPECT_EQ(1, screen.status);
        // The second-to-last line must begin with the failure message, and the last must be
        // exactly the hint.
        const auto lines = final_screen(screen.bytes);
        ASSERT_GE(lines.size(), 2u) << screen.bytes;
        EXPECT_TRUE(lines[lines.size() - 2].starts_with(c.message)) << lines[lines.size() - 2];
        EXPECT_EQ(c.hint, lines.back());

        const RunResult piped = run_selmo(c.args, c.options);
        EXPECT_EQ(1, piped.status);
        EXPECT_EQ("", piped.out);
        EXPECT_TRUE(piped.err.starts_with(c.message)) << piped.err;
        // Piped, stderr holds no hint and exactly one newline, so the message stays the single
        // line it was.
        EXPECT_EQ(std::string::npos, piped.err.find("hint:")) << piped.err;
        EXPECT_EQ(1, std::ranges::count(piped.err, '\n')) << piped.err;
    }
}

// A terminal that cannot move the cursor (TERM=dumb, as in an editor's shell buffer) has a person
// at it all the same: no live line is drawn there, but the hint is shown.
TEST(Hints, ADumbTerminalGetsTheHintButNoLiveLine) {
    const FileHere wav(".wav");
    // The 900 ms pause is the time in which a live line would be drawn on a terminal that can move
    // the cursor.
    FakeSuite editor(failing_after("File not found", 900ms));
    const TerminalRun screen = run_on_terminal({"duration", wav.name()},
                                               {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()},
                                                        {"BROVIK_SELMO_STUDIO_URL", closed_url()},
                                                        {"TERM", "dumb"}}});
    EXPECT_EQ(1, screen.status);
    // All the bytes are compared, not the final screen. This shows that nothing but the two lines
    // was written: no drawn and erased live line.
    EXPECT_EQ("brovik-selmo: File not found\r\nhint: " + path_hint(wav.absolute()) + "\r\n",
              screen.bytes);
}
