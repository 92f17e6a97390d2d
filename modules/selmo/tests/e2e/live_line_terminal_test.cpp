// The live line as a person sees it on a terminal: when it appears, that no progress report is
// lost between two redraws, that it never wraps, and that it goes on Ctrl-C, leaving only the
// outcome.

#include "selmo_names.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "terminal_run.hpp"

namespace {

using namespace std::chrono_literals;

// The rows a run drew its live line on: each text between an erase and the next return.
std::vector<std::string> drawn_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (auto at = bytes.find("\r\x1b[K"); at != std::string::npos;
         at = bytes.find("\r\x1b[K", at + 1)) {
        const std::size_t from = at + 4;
        const std::size_t to = bytes.find('\r', from);
        lines.push_back(
            bytes.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
    return lines;
}

// Columns, for the characters these tests use: three-byte CJK ideographs take two, every
// other character one.
std::size_t columns(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        count += byte >= 0xE3 && byte <= 0xE9 ? 2 : 1;
    }
    return count;
}

// An editor whose render sends `steps` (pause, then a progress event) and then the answer.
Handler render_with(std::vector<std::pair<std::chrono::milliseconds, Json>> steps,
                    std::chrono::milliseconds before_answer) {
    const Handler plain = McpApp{.tools = {"render_video"}, .event_stream = true}.handler();
    return [=](const Request& request) -> Script {
        if (request.method() != "tools/call") {
            return plain(request);
        }
        Script script;
        script.steps.push_back({.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                         "Connection: close\r\n\r\n"});
        for (const auto& [pause, event] : steps) {
            script.steps.push_back({.bytes = sse_body({event}), .pause = pause});
        }
        script.steps.push_back(
            {.bytes = sse_body({McpApp::answer(
                 request.json()["id"], McpApp::tool_result("ok", Json{{"path", "/out/t.mp4"}}))}),
             .pause = before_answer});
        return script;
    };
}

} // namespace

TEST(LiveLineTerminal, TheLiveLineAppearsAfterHalfASecondOfSilence) {
    FakeSuite editor(render_with({}, 1500ms));
    const TerminalRun screen = run_on_terminal(
        {"compose", "-", "--app", "editor"},
        {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, .replies = {{"", "{}\n\x04"}}});
    EXPECT_EQ(0, screen.status);
    const auto initialize = editor.requests("initialize");
    ASSERT_FALSE(initialize.empty());
    const double drawn = screen.shown_at("compose on the editor \u00b7 ");
    ASSERT_GE(drawn, 0) << screen.bytes;
    // Not before half a second after the run started (the line starts later still)...
    EXPECT_GE(drawn, 0.4);
    // ...and within a second of the call's first request, which follows the line's start.
    const double after_first_request =
        drawn - std::chrono::duration<double>(initialize.front().arrived - screen.started).count();
    EXPECT_LE(after_first_request, 1.0);
}

TEST(LiveLineTerminal, AProgressReportBetweenTwoRedrawsIsNotLost) {
    // The second report comes 30 ms after the first, inside the tenth of a second between
    // redraws, and nothing else comes for 800 ms.
    FakeSuite editor(render_with(
        {{700ms, McpApp::progress(1, 4, "first")}, {30ms, McpApp::progress(2, 4, "second")}},
        800ms));
    const TerminalRun screen = run_on_terminal(
        {"compose", "-", "--app", "editor"},
        {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, .replies = {{"", "{}\n\x04"}}});
    EXPECT_EQ(0, screen.status);
    EXPECT_NE(std::string::npos, screen.bytes.find("50% second")) << screen.bytes;
}

TEST(LiveLineTerminal, TheLiveLineNeverWrapsAndGoesOnCtrlC) {
    std::string wide;
    for (int i = 0; i < 40; ++i) {
        wide += "\xe8\xa1\xa8"; // two columns each
    }
    FakeSuite editor(render_with({{600ms, McpApp::progress(1, 2, "e\xcc\x81" + wide)}}, 60'000ms));
    const TerminalRun screen = run_on_terminal({"compose", "-", "--app", "editor"},
                                               {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}},
                                                .replies = {{"", "{}\n\x04"}},
                                                .interrupt_on = "\xe8\xa1\xa8",
                                                .columns = 40});
    EXPECT_EQ(130, screen.status);
    const auto lines = drawn_lines(screen.bytes);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_LE(columns(line), 39u) << line;
    }
    // The line is gone; only the outcome is left.
    const auto screen_lines = final_screen(screen.bytes);
    ASSERT_FALSE(screen_lines.empty());
    EXPECT_EQ("brovik-selmo: cancelled", screen_lines.back());
}
