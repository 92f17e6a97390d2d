/*
 * These tests run the client binary on a pseudo-terminal against a fake editor that streams
 * progress notifications as server-sent events before its result. The checks cover four
 * behaviours. The live line must show progress in order, drop the peer's escape sequences, and
 * leave only the result on the final screen. Losing the terminal must not abort the call. With no
 * terminal or with --json, nothing is drawn and no progress token is requested. run_on_terminal
 * captures the raw bytes, and final_screen replays them into what a viewer would finally see. The
 * last test calls progress_of and live_line_text directly.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frontend/live_line.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"

namespace {

// Uses token 2, the same progressToken the client puts in its call's _meta.
Json progress(int done, int total, std::string_view note) {
    Json params = Json::object();
    params["progressToken"] = 2;
    params["progress"] = done;
    params["total"] = total;
    params["message"] = note;
    return Json{{"method", "notifications/progress"}, {"params", params}, {"jsonrpc", "2.0"}};
}

// An editor whose render takes about 1.4 s and reports progress on the way.
Handler slow_render() {
    McpApp app{.tools = {"render_video"}, .event_stream = true};
    const Handler plain = app.handler();
    return [plain](const Request& request) -> Script {
        if (request.method() != "tools/call") {
            return plain(request);
        }
        const Json answer = McpApp::answer(
            request.json()["id"], McpApp::tool_result("rendered", Json{{"path", "/out/t.mp4"}}));
        Script script;
        script.steps.push_back({.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                         "Connection: close\r\n\r\n"});
        for (int i = 1; i <= 3; ++i) {
            script.steps.push_back(
                {.bytes = sse_body({progress(i, 3, "scene \x1b[31m" + std::to_string(i))}),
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
    // mkstemp replaces the X's with a unique name and opens the file. The file gets "{}" as an
    // empty timeline.
    TempTimeline() {
        char name[] = "/tmp/selmo-live-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            (void)!write(fd, "{}", 2);
            close(fd);
        }
    }
    // The file is removed when the object goes out of scope, even if the test fails.
    ~TempTimeline() { unlink(path.c_str()); }
};

// Runs the client with both output streams on a pseudo-terminal; returns all it wrote there.
// With `hang_up_on`, the terminal goes away as soon as that text has been shown on it.
std::string run_on_terminal(const std::vector<std::string>& args,
                            std::vector<std::pair<std::string, std::string>> env, int& status,
                            std::string_view hang_up_on = {}) {
    // Gives the child a terminal type.
    env.emplace_back("TERM", "xterm");
    const ExecVectors exec = exec_vectors(args, {.env = std::move(env)});

    int master = -1;
    winsize size{.ws_row = 24, .ws_col = 100, .ws_xpixel = 0, .ws_ypixel = 0};
    // forkpty makes the pty the child's standard streams and returns 0 in the child.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        // If execve fails, the child leaves with 127 at once rather than running the test's code.
        _exit(127);
    }
    // A run that shows nothing for this long has hung; it is ended so the test fails plainly.
    const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string seen;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // Hang-up is checked before each poll. Breaking here closes master, which takes the
        // terminal away from the client.
        if ((!hang_up_on.empty() && seen.find(hang_up_on) != std::string::npos) ||
            poll(&p, 1, 50) < 0) {
            break;
        }
        if (std::chrono::steady_clock::now() >= give_up_at) {
            ADD_FAILURE() << "the run did not end within 30 s; it showed: " << seen;
            kill(pid, SIGKILL);
            break;
        }
        // A poll that timed out reports no events, so the loop waits again.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break; // EIO once the child has gone
        }
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    // A normal exit gives its exit code; death by a signal gives 128 plus the signal number.
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return seen;
}

// What a terminal shows after `bytes`: carriage returns, erase-to-end-of-line and new lines.
std::vector<std::string> final_screen(const std::string& bytes) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
            // Erases from the cursor on. With the cursor past the end of the line, nothing
            // changes.
            lines.back().resize(std::min(column, lines.back().size()));
            // Skips the sequence's remaining two bytes.
            i += 2;
        } else {
            std::string& line = lines.back();
            if (column < line.size()) {
                line[column] = c;
            } else {
                line += c;
            }
            ++column;
        }
    }
    // A trailing newline leaves an empty last line, which is dropped.
    if (lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

} // namespace

TEST(LiveLine, ShowsProgressOnATerminalAndLeavesOnlyTheResult) {
    FakeSuite editor(slow_render());
    const TempTimeline timeline;
    int status = -1;
    const std::string bytes = run_on_terminal({"compose", timeline.path, "--app", "editor"},
                                              {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, status);

    EXPECT_EQ(0, status);
    EXPECT_NE(std::string::npos, bytes.find("render_video on the editor \u00b7 "));
    // Progress must appear, and in order: 1/3 before 3/3.
    const auto first = bytes.find("1/3 scene");
    const auto later = bytes.find("3/3 scene");
    EXPECT_NE(std::string::npos, first) << bytes;
    EXPECT_NE(std::string::npos, later) << bytes;
    EXPECT_LT(first, later);
    // The peer's escape sequence never reaches the terminal.
    EXPECT_EQ(std::string::npos, bytes.find("\x1b[31m"));
    // A final screen holding only the path shows that the live line was erased.
    EXPECT_EQ(std::vector<std::string>{"/out/t.mp4"}, final_screen(bytes));

    const auto calls = editor.requests("tools/call");
    ASSERT_EQ(1u, calls.size());
    // The call carries the default render arguments plus the progress token, because a terminal is
    // present.
    EXPECT_EQ(
        R"({"name":"render_video","arguments":{"width":1080,"height":1920,"fps":30,"crf":20},"_meta":{"progressToken":2}})",
        to_text(calls[0].json()["params"]));
}

TEST(LiveLine, ATerminalThatGoesAwayDoesNotEndTheCall) {
    FakeSuite editor(slow_render());
    const TempTimeline timeline;
    int status = -1;
    // The terminal is dropped as soon as the header appears, while the render is still running.
    const std::string bytes = run_on_terminal({"compose", timeline.path, "--app", "editor"},
                                              {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, status,
                                              "render_video on the editor");
    EXPECT_NE(std::string::npos, bytes.find("render_video on the editor")) << bytes;
    // The result could not be shown, so the run fails, but it was not killed.
    EXPECT_EQ(1, status);
    EXPECT_EQ(1u, editor.requests("tools/call").size());
}

TEST(LiveLine, ShowsNothingAndAsksNoProgressWithoutATerminal) {
    FakeSuite editor(slow_render());
    // With "-", the timeline is read from the input "{}", and no stream is a terminal.
    const RunResult run =
        run_selmo({"compose", "-", "--app", "editor"},
                  {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, .input = "{}"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("/out/t.mp4\n", run.out);
    EXPECT_EQ("", run.err);
    const auto calls = editor.requests("tools/call");
    ASSERT_EQ(1u, calls.size());
    EXPECT_FALSE(calls[0].json()["params"].contains("_meta"));
}

TEST(LiveLine, ShowsNothingForJsonOutputOnATerminal) {
    FakeSuite editor(slow_render());
    const TempTimeline timeline;
    int status = -1;
    const std::string bytes =
        run_on_terminal({"compose", timeline.path, "--app", "editor", "--json"},
                        {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, status);
    EXPECT_EQ(0, status);
    // With --json, no erase-line sequence is written even on a terminal.
    EXPECT_EQ(std::string::npos, bytes.find("\x1b[K"));
    EXPECT_FALSE(editor.requests("tools/call").at(0).json()["params"].contains("_meta"));
}

// progress_of builds "done/total message" from whichever parts are present. Other methods and
// responses give an empty string.
TEST(LiveLineText, ReadsProgressNotificationsAndBlanksControlCharacters) {
    const struct {
        Json message;
        std::string want;
    } k_cases[] = {
        {progress(2, 5, "encoding"), "2/5 encoding"},
        {Json{{"method", "notifications/progress"}, {"params", {{"progress", 0.5}}}}, "0.5"},
        {Json{{"method", "notifications/progress"}, {"params", {{"message", "warming up"}}}},
         "warming up"},
        {Json{{"method", "notifications/message"}, {"params", {{"progress", 1}}}}, ""},
        {Json{{"id", 2}, {"result", Json::object()}}, ""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(to_text(c.message));
        EXPECT_EQ(c.want, progress_of(c.message));
    }
    // ESC, CR and LF each become one space, and the seconds show one decimal.
    EXPECT_EQ("edit_video_clip on the studio \u00b7 1.5s \u00b7 1/2  [2Jhi  ",
              live_line_text("edit_video_clip", "studio", 1.5, "1/2 \x1b[2Jhi\r\n"));
    // The two-byte C1 control U+009B becomes one space, and zero seconds shows as 0.0s.
    EXPECT_EQ("t on the editor \u00b7 0.0s \u00b7 a b", live_line_text("t", "editor", 0,
                                                                       "a\xc2\x9b"
                                                                       "b"));
}
