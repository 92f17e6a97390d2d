/*
 * Runs the built program against a fake editor whose render streams three progress reports over
 * about 1.4 s, then checks both what a person sees and what the editor is sent. slow_render is the
 * editor in every test. TempTimeline gives the terminal runs a timeline file to name, where the
 * run without a terminal reads "-" from its input. Together the tests require that the live line
 * and the progress request appear only for plain output on a terminal. They also require that
 * losing the terminal still leaves the call made.
 */
#include "selmo_names.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "fake_suite.hpp"
#include "run_binary.hpp"
#include "terminal_run.hpp"

namespace {

// An editor whose render takes about 1.4 s and reports progress on the way.
Handler slow_render() {
    // Every method other than tools/call, such as the handshake and the listing, gets the stock
    // answer from this app.
    McpApp app{.tools = {"render_video"}, .event_stream = true};
    const Handler plain = app.handler();
    // The stock handler is captured by copy, so the returned handler does not depend on this
    // function's locals.
    return [plain](const Request& request) -> Script {
        if (request.method() != "tools/call") {
            return plain(request);
        }
        const Json answer = McpApp::answer(
            request.json()["id"], McpApp::tool_result("rendered", Json{{"path", "/out/t.mp4"}}));
        Script script;
        // The stream head goes out at once, with no pause, so the client is waiting on an open
        // event stream before any report arrives.
        script.steps.push_back({.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                         "Connection: close\r\n\r\n"});
        // Pauses of 600, 300 and 300 ms, plus 200 ms before the answer, add up to the 1.4 s. The
        // first report lands after 0.6 s, so the live line has a silence to start in.
        for (int i = 1; i <= 3; ++i) {
            // Each message carries a raw ESC sequence, which the tests check never reaches the
            // terminal unchanged.
            script.steps.push_back(
                {.bytes = sse_body({McpApp::progress(i, 3, "scene \x1b[31m" + std::to_string(i))}),
                 .pause = std::chrono::milliseconds(i == 1 ? 600 : 300)});
        }
        script.steps.push_back(
            {.bytes = sse_body({answer}), .pause = std::chrono::milliseconds(200)});
        return script;
    };
}

// An empty timeline in a file of its own, removed afterwards.
struct TempTimeline {
    std::string path;
    TempTimeline() {
        // mkstemp replaces the trailing XXXXXX in place, so the buffer must be a writable array
        // and not a string literal.
        char name[] = "/tmp/selmo-live-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        // The file gets the two bytes "{}", an empty timeline; the descriptor is closed at once,
        // so only the path is kept.
        if (fd >= 0) {
            (void)!write(fd, "{}", 2);
            close(fd);
        }
    }
    // Removing the file when the object leaves scope means each test cleans up on every exit path,
    // including a failed ASSERT.
    ~TempTimeline() { unlink(path.c_str()); }
};

} // namespace

TEST(LiveLine, ShowsProgressOnATerminalAndLeavesOnlyTheResult) {
    FakeSuite editor(slow_render());
    const TempTimeline timeline;
    const TerminalRun run = run_on_terminal({"compose", timeline.path, "--app", "editor"},
                                            {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}});
    const std::string& bytes = run.bytes;

    EXPECT_EQ(0, run.status);
    // The verb a person typed, and the share done.
    EXPECT_NE(std::string::npos, bytes.find("compose on the editor \u00b7 "));
    // The percentages follow from the reports: 1 of 3 shows as 33% and 3 of 3 as 100%. The ESC
    // byte appears in caret form, ^[, which is why the raw sequence is absent.
    const auto first = bytes.find("33% scene ^[[31m1");
    const auto later = bytes.find("100% scene ^[[31m3");
    EXPECT_NE(std::string::npos, first) << bytes;
    EXPECT_NE(std::string::npos, later) << bytes;
    // The later report must be drawn after the earlier one in the byte stream, not just somewhere
    // in it.
    EXPECT_LT(first, later);
    // The peer's escape sequence never reaches the terminal.
    EXPECT_EQ(std::string::npos, bytes.find("\x1b[31m"));
    // Once the live line is erased, the only row left on the screen is the output path from the
    // tool's structured result.
    EXPECT_EQ(std::vector<std::string>{"/out/t.mp4"}, final_screen(bytes));

    const auto calls = editor.requests("tools/call");
    ASSERT_EQ(1u, calls.size());
    // A live line makes the client ask for progress, so the call's params carry a progress token
    // in "_meta" next to the arguments, compared byte for byte.
    EXPECT_EQ(
        R"({"name":"render_video","arguments":{"width":1080,"height":1920,"fps":30,"crf":20},"_meta":{"progressToken":2}})",
        to_text(calls[0].json()["params"]));
}

TEST(LiveLine, ATerminalThatGoesAwayDoesNotEndTheCall) {
    FakeSuite editor(slow_render());
    const TempTimeline timeline;
    const TerminalRun run = run_on_terminal({"compose", timeline.path, "--app", "editor"},
                                            {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}},
                                             .hang_up_on = "compose on the editor"});
    EXPECT_NE(std::string::npos, run.bytes.find("compose on the editor")) << run.bytes;
    // The result could not be shown, so the run fails, but it was not killed.
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(1u, editor.requests("tools/call").size());
}

// Without a terminal, standard output holds only the path and standard error stays empty.
TEST(LiveLine, ShowsNothingAndAsksNoProgressWithoutATerminal) {
    FakeSuite editor(slow_render());
    const RunResult run =
        run_selmo({"compose", "-", "--app", "editor"},
                  {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, .input = "{}"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("/out/t.mp4\n", run.out);
    EXPECT_EQ("", run.err);
    const auto calls = editor.requests("tools/call");
    ASSERT_EQ(1u, calls.size());
    // No "_meta" means the client asked for no progress at all, not just that it drew none.
    EXPECT_FALSE(calls[0].json()["params"].contains("_meta"));
}

TEST(LiveLine, ShowsNothingForJsonOutputOnATerminal) {
    FakeSuite editor(slow_render());
    const TempTimeline timeline;
    const TerminalRun run = run_on_terminal({"compose", timeline.path, "--app", "editor", "--json"},
                                            {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}});
    EXPECT_EQ(0, run.status);
    // An erase-to-end-of-line sequence appears only when the live line is drawn, so its absence
    // shows that --json suppresses the line.
    EXPECT_EQ(std::string::npos, run.bytes.find("\x1b[K"));
    EXPECT_FALSE(editor.requests("tools/call").at(0).json()["params"].contains("_meta"));
}
