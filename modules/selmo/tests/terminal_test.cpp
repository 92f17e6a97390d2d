// What reaches a person's terminal: text from applications shown, not obeyed; a failure that
// quotes a whole body cut short; the live line's timing, width and exit; the hint before
// standard input is read from a terminal. Piped, every byte stays as it came.

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "run_binary.hpp"
#include "terminal_run.hpp"

namespace {

using namespace std::chrono_literals;

// raw holds the bytes an application sends; shown holds what a terminal must display. Control
// bytes appear in caret notation (ESC as ^[, BEL as ^G, CR as ^M), and a C1 byte gets an M-
// prefix.
struct Hostile {
    const char* name;
    std::string raw;
    std::string shown;
};

// Wide and combining characters and the tab pass through unchanged. On a terminal a line feed
// appears as \r\n.
const Hostile k_hostile[] = {
    {"CSI that clears the screen", "a\x1b[2J\x1b[Hb", "a^[[2J^[[Hb"},
    {"OSC 52 that writes the clipboard", "a\x1b]52;c;aGk=\x07z", "a^[]52;c;aGk=^Gz"},
    {"OSC 8 link ended by ST", "\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\",
     "^[]8;;http://x/^[\\link^[]8;;^[\\"},
    {"OSC 8 link ended by BEL", "\x1b]8;;http://x/\x07link\x1b]8;;\x07",
     "^[]8;;http://x/^Glink^[]8;;^G"},
    {"OSC 0 that sets the title", "\x1b]0;owned\x07title", "^[]0;owned^Gtitle"},
    {"a one-character CSI (C1)", "a\xc2\x9b" "31mb", "aM-^[31mb"},
    {"a bare carriage return", "safe\rfake", "safe^Mfake"},
    {"a lone escape", "a\x1b" "b", "a^[b"},
    {"DEL and NUL", std::string("a\x7f" "b\0c", 5), "a^?b^@c"},
    {"wide and combining characters", "\xe8\xa1\xa8\xe7\xa4\xba e\xcc\x81",
     "\xe8\xa1\xa8\xe7\xa4\xba e\xcc\x81"},
    {"tab and line feed", "a\tb\nc", "a\tb\r\nc"},
};

// How a text reaches the person: the tool's text, its path, the tool's error, an HTTP error.
enum class Way { text, path, tool_error, http_error };

// Requests other than tools/call go to the plain app. A tool call answers with raw, delivered in
// the chosen way. The lambda holds copies of way, raw and plain.
Handler studio_saying(Way way, std::string raw) {
    const McpApp app{.tools = {"generate_image_file"}};
    const Handler plain = app.handler();
    return [=](const Request& request) {
        if (request.method() != "tools/call") {
            return plain(request);
        }
        if (way == Way::http_error) {
            return send(http_reply(500, "text/plain", "oops " + raw));
        }
        // Way::path puts raw in the result's "path" field. Way::tool_error uses the three-argument
        // form with true.
        const Json result = way == Way::text         ? McpApp::tool_result(raw)
                            : way == Way::path       ? McpApp::tool_result("t", Json{{"path", raw}})
                                                     : McpApp::tool_result(raw, nullptr, true);
        return send(http_reply(200, "application/json",
                               to_text(McpApp::answer(request.json()["id"], result))));
    };
}

// What the run writes for `raw` coming the `way`, with the text as it is written.
std::string line_for(Way way, const std::string& text, const std::string& url) {
    // Text and path are printed as they came. A tool error gets the "brovik-selmo: " prefix. An
    // HTTP error also carries the status, the URL and the "oops " that studio_saying put in the
    // body.
    switch (way) {
    case Way::text:
    case Way::path:
        return text;
    case Way::tool_error:
        return "brovik-selmo: " + text;
    case Way::http_error:
        return "brovik-selmo: HTTP 500 from " + url + ": oops " + text;
    }
    // Reached only for a value outside the four named ways.
    return "";
}

// The rows a run drew its live line on: each text between an erase and the next return.
std::vector<std::string> drawn_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    // "\r\x1b[K" is 4 bytes: a return followed by erase-line. For example, "\r\x1b[Kab\r\x1b[Kcd"
    // gives "ab" and "cd".
    for (auto at = bytes.find("\r\x1b[K"); at != std::string::npos;
         at = bytes.find("\r\x1b[K", at + 1)) {
        const std::size_t from = at + 4;
        const std::size_t to = bytes.find('\r', from);
        lines.push_back(bytes.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
    return lines;
}

// Columns, for the characters these tests use: three-byte CJK ideographs take two, every
// other character one.
std::size_t columns(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Continuation bytes (10xxxxxx) add nothing. The lead bytes 0xE3 to 0xE9 count two, so
        // "\xe8\xa1\xa8" counts 2, and "e\xcc\x81" counts 1 + 1 = 2.
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        count += byte >= 0xE3 && byte <= 0xE9 ? 2 : 1;
    }
    return count;
}

// A progress notification with token 2. A done of 1 and a total of 4 stands for 25%.
Json progress(int done, int total, std::string_view note) {
    return Json{{"jsonrpc", "2.0"},
                {"method", "notifications/progress"},
                {"params", Json{{"progressToken", 2}, {"progress", done}, {"total", total},
                                {"message", note}}}};
}

// An editor whose render sends `steps` (pause, then a progress event) and then the answer.
Handler render_with(std::vector<std::pair<std::chrono::milliseconds, Json>> steps,
                    std::chrono::milliseconds before_answer) {
    const Handler plain = McpApp{.tools = {"render_video"}, .event_stream = true}.handler();
    // The answer is an event stream: the head first, then each event after its pause, then the
    // answer after before_answer.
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
            {.bytes = sse_body({McpApp::answer(request.json()["id"],
                                               McpApp::tool_result("ok", Json{{"path", "/out/t.mp4"}}))}),
             .pause = before_answer});
        return script;
    };
}

} // namespace

// 11 hostile texts times 4 ways gives 44 cases. Each is run on a terminal and piped at the same
// time, 88 runs in all.
TEST(Terminal, PeerTextIsShownNotObeyed) {
    const Way k_ways[] = {Way::text, Way::path, Way::tool_error, Way::http_error};
    struct Case {
        const Hostile* hostile;
        Way way;
        // cases is declared before the futures, so each fake outlives the runs that use it.
        std::unique_ptr<FakeSuite> studio;
    };
    std::vector<Case> cases;
    for (const Hostile& hostile : k_hostile) {
        for (const Way way : k_ways) {
            cases.push_back({&hostile, way, std::make_unique<FakeSuite>(studio_saying(way, hostile.raw))});
        }
    }
    // Every case on a terminal and piped, all at once.
    std::vector<std::future<TerminalRun>> on_terminal;
    std::vector<std::future<RunResult>> piped;
    for (const Case& c : cases) {
        const std::string url = c.studio->url();
        // The URL is captured by copy for the run's own thread.
        on_terminal.push_back(std::async(std::launch::async, [url] {
            return run_on_terminal({"image", "x"}, {.env = {{"BROVIK_SELMO_STUDIO_URL", url}}});
        }));
        piped.push_back(std::async(std::launch::async, [url] {
            return run_selmo({"image", "x"}, {.env = {{"BROVIK_SELMO_STUDIO_URL", url}}});
        }));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.hostile->name) + ", way " + std::to_string(static_cast<int>(c.way)));
        const std::string url = c.studio->url();
        const bool fails = c.way == Way::tool_error || c.way == Way::http_error;

        const TerminalRun screen = on_terminal[i].get();
        // Both failing ways exit with status 1.
        EXPECT_EQ(fails ? 1 : 0, screen.status);
        EXPECT_NE(std::string::npos, screen.bytes.find(line_for(c.way, c.hostile->shown, url) + "\r\n"))
            << testing::PrintToString(screen.bytes);
        // Where the shown form differs from the raw one, the raw bytes must not reach the terminal
        // anywhere.
        if (c.hostile->raw != c.hostile->shown) {
            EXPECT_EQ(std::string::npos, screen.bytes.find(c.hostile->raw));
        }

        const RunResult run = piped[i].get();
        // Piped output keeps the raw bytes. Success writes to standard output only, and failure to
        // standard error only.
        const std::string line = line_for(c.way, c.hostile->raw, url) + "\n";
        EXPECT_EQ(fails ? "" : line, run.out);
        EXPECT_EQ(fails ? line : "", run.err);
    }
}

TEST(Terminal, AFailureQuotingAHugeBodyIsCutOnATerminalOnly) {
    // An HTML error page of 200,000 lines.
    std::string page;
    // The page is built from "<p>row N</p>\n" lines until it reaches 4,800,000 bytes. The message
    // leaves out the final newline.
    for (int i = 0; page.size() < 4'800'000; ++i) {
        page += "<p>row " + std::to_string(i) + "</p>\n";
    }
    FakeSuite studio([&](const Request& request) {
        if (request.method() == "tools/call") {
            return send(http_reply(502, "text/html", page));
        }
        return McpApp{.tools = {"generate_image_file"}}.handler()(request);
    });
    const std::string message = "HTTP 502 from " + studio.url() + ": " + page.substr(0, page.size() - 1);

    const TerminalRun screen =
        run_on_terminal({"image", "x"}, {.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()}}});
    EXPECT_EQ(1, screen.status);
    // On a terminal only the first 400 bytes are shown, followed by a count of the bytes cut.
    std::string shown = "brovik-selmo: " + message.substr(0, 400) + "... (" +
                        std::to_string(message.size() - 400) + " more bytes)\n";
    // Once "\r\n" has replaced the '\n' at at, that '\n' now sits at at + 1, so the search resumes
    // at at + 2.
    for (std::size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 2)) {
        shown.replace(at, 1, "\r\n");
    }
    EXPECT_EQ(shown, screen.bytes);

    const RunResult piped = run_selmo({"image", "x"}, {.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()}}});
    // Piped, the whole message comes through uncut.
    EXPECT_EQ("brovik-selmo: " + message + "\n", piped.err);
}

TEST(Terminal, StatusShowsAnEngineTextNotObeyed) {
    const McpApp plain{.tools = {"check_ffmpeg"}};
    // The engine text contains a C1 byte. It must appear quoted, in M- notation, and never as the
    // raw byte.
    FakeSuite editor(McpApp{.tools = {"check_ffmpeg"},
                            .on_call = [](const std::string&, const Json&) {
                                return McpApp::tool_result("ffmpeg \xc2\x9b" "2J");
                            }}
                         .handler());
    const TerminalRun screen = run_on_terminal(
        {"status"}, {.env = {{"BROVIK_SELMO_STUDIO_URL", closed_url()},
                             {"BROVIK_SELMO_EDITOR_URL", editor.url()}}});
    EXPECT_NE(std::string::npos, screen.bytes.find("engine: \"ffmpeg M-^[2J\"\r\n")) << screen.bytes;
    EXPECT_EQ(std::string::npos, screen.bytes.find("\xc2\x9b"));
}

TEST(Terminal, TheLiveLineAppearsAfterHalfASecondOfSilence) {
    // No progress arrives, and the answer waits 1.5 s, so only the silence can bring up the live
    // line.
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

TEST(Terminal, AProgressReportBetweenTwoRedrawsIsNotLost) {
    // The second report comes 30 ms after the first, inside the tenth of a second between
    // redraws, and nothing else comes for 800 ms.
    FakeSuite editor(render_with({{700ms, progress(1, 4, "first")}, {30ms, progress(2, 4, "second")}},
                                 800ms));
    const TerminalRun screen = run_on_terminal(
        {"compose", "-", "--app", "editor"},
        {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, .replies = {{"", "{}\n\x04"}}});
    EXPECT_EQ(0, screen.status);
    EXPECT_NE(std::string::npos, screen.bytes.find("50% second")) << screen.bytes;
}

TEST(Terminal, TheLiveLineNeverWrapsAndGoesOnCtrlC) {
    std::string wide;
    for (int i = 0; i < 40; ++i) {
        wide += "\xe8\xa1\xa8"; // two columns each
    }
    // The note is e plus a combining accent, followed by 40 two-column ideographs, 82 columns in
    // all. It runs on a 40-column terminal. The answer waits 60 s, so only the interrupt ends the
    // run.
    FakeSuite editor(render_with({{600ms, progress(1, 2, "e\xcc\x81" + wide)}}, 60'000ms));
    const TerminalRun screen = run_on_terminal(
        {"compose", "-", "--app", "editor"},
        {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}},
         .replies = {{"", "{}\n\x04"}},
         .interrupt_on = "\xe8\xa1\xa8",
         .columns = 40});
    // Ctrl-C is sent once an ideograph is seen on screen. The run exits with 130.
    EXPECT_EQ(130, screen.status);
    const auto lines = drawn_lines(screen.bytes);
    ASSERT_FALSE(lines.empty());
    // No drawn row may reach the 40th column, so the line never wraps.
    for (const auto& line : lines) {
        EXPECT_LE(columns(line), 39u) << line;
    }
    // The line is gone; only the outcome is left.
    const auto screen_lines = final_screen(screen.bytes);
    ASSERT_FALSE(screen_lines.empty());
    EXPECT_EQ("brovik-selmo: cancelled", screen_lines.back());
}

TEST(Terminal, AHintBeforeWaitingForATerminal) {
    FakeSuite editor(McpApp{.tools = {"render_video"}}.handler());
    const std::string hint = "brovik-selmo: waiting for the timeline on standard input; end it "
                             "with Ctrl-D (or name a file instead of -)\r\n";
    // Without "-", the hint comes first. The timeline and Ctrl-D are sent only once "Ctrl-D" shows
    // on screen.
    const TerminalRun asked = run_on_terminal(
        {"compose", "--app", "editor"},
        {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, .replies = {{"Ctrl-D", "{}\n\x04"}}});
    EXPECT_EQ(0, asked.status);
    EXPECT_TRUE(asked.bytes.starts_with(hint)) << asked.bytes;
    EXPECT_NE(std::string::npos, asked.bytes.find("/out/render_video.bin\r\n"));

    // A program reading the JSON line gets nothing else.
    const TerminalRun json = run_on_terminal(
        {"compose", "-", "--app", "editor", "--json"},
        {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, .replies = {{"", "{}\n\x04"}}});
    EXPECT_EQ(0, json.status);
    EXPECT_EQ(std::string::npos, json.bytes.find("waiting for"));
}

TEST(Terminal, ALineOfAMegabyteSurvivesANonBlockingPipe) {
    const std::string text(1024 * 1024, 'x');
    FakeSuite studio(McpApp{.tools = {"generate_image_file"},
                            .on_call = [&](const std::string&, const Json&) {
                                return McpApp::tool_result(text);
                            }}
                         .handler());
    RunOptions options{.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()}}};
    // Standard output is non-blocking, so the program must cope with short writes and still
    // deliver the whole megabyte.
    options.nonblocking_stdout = true;
    const RunResult run = run_selmo({"image", "x", "--json"}, options);
    EXPECT_EQ(0, run.status) << run.err;
    ASSERT_TRUE(run.out.ends_with("}\n"));
    // If the line does not parse, value_or gives an empty Json, "text" reads as "", and the
    // comparison fails instead of throwing.
    const Json line = parse_json(run.out).value_or(Json());
    EXPECT_EQ(text, line.value("text", ""));
    // And human output, the text itself.
    const RunResult human = run_selmo({"image", "x"}, options);
    EXPECT_EQ(0, human.status);
    EXPECT_EQ(text + "\n", human.out);
}
