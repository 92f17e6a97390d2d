// Hints for a person after a failure reach a terminal only: piped and with --json, every byte
// stays as it was.

#include "selmo_names.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_here.hpp"
#include "terminal_run.hpp"
#include "verbs_fixture.hpp"

using namespace verb_checks;

namespace {

using namespace std::chrono_literals;

// The hint expected after a relative path fails, naming the file's absolute path.
std::string path_hint(const std::string& absolute) {
    return "the application reads relative paths from its own folder; try " + absolute;
}

// An editor whose calls fail with `text`, after `pause`.
Handler failing_after(std::string text, std::chrono::milliseconds pause) {
    // Every method but tools/call is answered by an ordinary editor offering the editor's tools.
    const Handler plain = McpApp{.tools = k_editor_tools}.handler();
    return [=](const Request& request) {
        if (request.method() != "tools/call") {
            return plain(request);
        }
        // Each tool call gets an answer with its own request's id and a tool result carrying
        // `text`.
        const Json answer =
            McpApp::answer(request.json()["id"], McpApp::tool_result(text, nullptr, true));
        Script script = send(http_reply(200, "application/json", to_text(answer)));
        // The pause delays the first step of the reply, holding the call open that long.
        script.steps.front().pause = pause;
        return script;
    };
}

} // namespace

// Each case runs twice: on a pseudo-terminal, where only the last lines left on the screen are
// compared, and piped, where both streams are compared byte for byte. Piped runs never show a
// hint, and neither does a --json run on the terminal.
TEST(HintsRun, OnATerminalOnly) {
    const FileHere wav(".wav");
    const std::string unknown =
        "brovik-selmo: unknown verb 'statsu' \u2014 see brovik selmo --help";
    const std::string json_unknown =
        "{\"ok\":false,\"error\":\"unknown verb 'statsu' \u2014 see brovik selmo --help\"}";
    // The editor fails every tool call at once, and the studio's address is a closed one.
    FakeSuite editor(failing_after("File not found", 0ms));
    const RunOptions to_editor = pointing_at(closed_url(), editor.url());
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
        // Only the environment is carried over to the terminal run.
        const TerminalRun screen = run_on_terminal(c.args, {.env = to_editor.env});
        EXPECT_EQ(1, screen.status);
        // The raw terminal bytes are turned into the lines left on screen, so redrawn or erased
        // output does not count.
        const auto lines = final_screen(screen.bytes);
        // This guards the iterator arithmetic below, which would step before the first line if the
        // screen had fewer lines than expected.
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
TEST(HintsRun, WhatWentWrongOnATerminal) {
    // This studio lists its tools normally but never answers a tool call, so the run can end only
    // by its own time-out.
    FakeSuite hanging([](const Request& request) {
        if (request.method() == "tools/call") {
            return Script{.steps = {}, .hang = true};
        }
        return McpApp{.tools = k_studio_tools}.handler()(request);
    });
    // Tool calls to this studio fail with a message naming get_audio_duration, the tool that
    // duration needs; the editor that offers it is down.
    FakeSuite studio_without(
        failing({"generate_image_file"}, "Tool get_audio_duration not found").handler());
    const std::string down = closed_url();
    const std::string timed_out = "brovik-selmo: " + hanging.url() +
                                  ": Timeout was reached: the time-out of 1 second ran out";
    // This is a prefix only: the system's own words and the closing parenthesis follow.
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
        const auto lines = final_screen(screen.bytes);
        ASSERT_GE(lines.size(), 2u) << screen.bytes;
        // On the terminal the failure is the line before last and the hint is the very last line.
        EXPECT_TRUE(lines[lines.size() - 2].starts_with(c.message)) << lines[lines.size() - 2];
        EXPECT_EQ(c.hint, lines.back());

        const RunResult piped = run_selmo(c.args, c.options);
        EXPECT_EQ(1, piped.status);
        EXPECT_EQ("", piped.out);
        EXPECT_TRUE(piped.err.starts_with(c.message)) << piped.err;
        // Piped, no hint appears anywhere and the message is the one and only line.
        EXPECT_EQ(std::string::npos, piped.err.find("hint:")) << piped.err;
        EXPECT_EQ(1, std::ranges::count(piped.err, '\n')) << piped.err;
    }
}

// A terminal that cannot move the cursor (TERM=dumb, as in an editor's shell buffer) has a person
// at it all the same: no live line is drawn there, but the hint is shown.
TEST(HintsRun, ADumbTerminalGetsTheHintButNoLiveLine) {
    const FileHere wav(".wav");
    // With the answer held back 900 ms, the exact bytes compared below show that nothing else was
    // written while the run waited.
    FakeSuite editor(failing_after("File not found", 900ms));
    const TerminalRun screen = run_on_terminal({"duration", wav.name()},
                                               {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()},
                                                        {"BROVIK_SELMO_STUDIO_URL", closed_url()},
                                                        {"TERM", "dumb"}}});
    EXPECT_EQ(1, screen.status);
    // The terminal turns each newline into \r\n, so these bytes are the whole output: the message
    // and the hint, nothing more.
    EXPECT_EQ("brovik-selmo: File not found\r\nhint: " + path_hint(wav.absolute()) + "\r\n",
              screen.bytes);
}
