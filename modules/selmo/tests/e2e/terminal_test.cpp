// What reaches a person's terminal: text from applications shown, not obeyed; a failure that
// quotes a whole body cut short; the hint before standard input is read from a terminal. Piped,
// every byte stays as it came.

#include "selmo_names.hpp"

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "run_binary.hpp"
#include "terminal_run.hpp"

namespace {

// One hostile text: the raw bytes an application sends and the exact form they must take on a
// terminal.
struct Hostile {
    const char* name;
    std::string raw;
    std::string shown;
};

// Control bytes are written in caret form: ESC as ^[, BEL as ^G, CR as ^M, DEL as ^?, NUL as ^@,
// and the two-byte C1 character as M-^[; tab and printable wide or combining characters pass
// unchanged, and a line feed reaches the terminal as CR LF. The DEL-and-NUL entry gives its
// length, 5, because the NUL would otherwise end the literal.
const Hostile k_hostile[] = {
    {"CSI that clears the screen", "a\x1b[2J\x1b[Hb", "a^[[2J^[[Hb"},
    {"OSC 52 that writes the clipboard", "a\x1b]52;c;aGk=\x07z", "a^[]52;c;aGk=^Gz"},
    {"OSC 8 link ended by ST", "\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\",
     "^[]8;;http://x/^[\\link^[]8;;^[\\"},
    {"OSC 8 link ended by BEL", "\x1b]8;;http://x/\x07link\x1b]8;;\x07",
     "^[]8;;http://x/^Glink^[]8;;^G"},
    {"OSC 0 that sets the title", "\x1b]0;owned\x07title", "^[]0;owned^Gtitle"},
    {"a one-character CSI (C1)",
     "a\xc2\x9b"
     "31mb",
     "aM-^[31mb"},
    {"a bare carriage return", "safe\rfake", "safe^Mfake"},
    {"a lone escape",
     "a\x1b"
     "b",
     "a^[b"},
    {"DEL and NUL",
     std::string("a\x7f"
                 "b\0c",
                 5),
     "a^?b^@c"},
    {"wide and combining characters", "\xe8\xa1\xa8\xe7\xa4\xba e\xcc\x81",
     "\xe8\xa1\xa8\xe7\xa4\xba e\xcc\x81"},
    {"tab and line feed", "a\tb\nc", "a\tb\r\nc"},
};

// How a text reaches the person: the tool's text, its path, the tool's error, an HTTP error.
enum class Way { text, path, tool_error, http_error };

// Listing and handshake come from the plain handler; only tools/call carries `raw`, through the
// chosen way. The lambda captures by value, so the handler keeps its own copies.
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
        // The text way puts raw in the result text, the path way puts it in structured content
        // under "path" beside the text "t", and the tool-error way sets the error flag.
        const Json result = way == Way::text   ? McpApp::tool_result(raw)
                            : way == Way::path ? McpApp::tool_result("t", Json{{"path", raw}})
                                               : McpApp::tool_result(raw, nullptr, true);
        return send(http_reply(200, "application/json",
                               to_text(McpApp::answer(request.json()["id"], result))));
    };
}

// What the run writes for `raw` coming the `way`, with the text as it is written.
std::string line_for(Way way, const std::string& text, const std::string& url) {
    // For the path way the run prints the path, not the text "t", so both successful ways expect
    // the text bare.
    switch (way) {
    case Way::text:
    case Way::path:
        return text;
    case Way::tool_error:
        return "brovik-selmo: " + text;
    case Way::http_error:
        // An HTTP failure names the status and URL, then quotes the body, which starts with "oops
        // ".
        return "brovik-selmo: HTTP 500 from " + url + ": oops " + text;
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

} // namespace

// Eleven hostile texts times four ways give 44 cases, each with its own fake studio, and 88 runs
// in all.
TEST(Terminal, PeerTextIsShownNotObeyed) {
    const Way k_ways[] = {Way::text, Way::path, Way::tool_error, Way::http_error};
    struct Case {
        const Hostile* hostile;
        Way way;
        // Held by pointer, so each suite stays in place while the vector grows and its URL stays
        // valid.
        std::unique_ptr<FakeSuite> studio;
    };
    std::vector<Case> cases;
    for (const Hostile& hostile : k_hostile) {
        for (const Way way : k_ways) {
            cases.push_back(
                {&hostile, way, std::make_unique<FakeSuite>(studio_saying(way, hostile.raw))});
        }
    }
    // Every case on a terminal and piped, all at once.
    std::vector<std::future<TerminalRun>> on_terminal;
    std::vector<std::future<RunResult>> piped;
    for (const Case& c : cases) {
        const std::string url = c.studio->url();
        // Every run is started at once on its own thread; the futures keep the order of `cases`,
        // so index i pairs each result with its case.
        on_terminal.push_back(std::async(std::launch::async, [url] {
            return run_on_terminal({"image", "x"}, {.env = {{"BROVIK_SELMO_STUDIO_URL", url}}});
        }));
        piped.push_back(std::async(std::launch::async, [url] {
            return run_selmo({"image", "x"}, {.env = {{"BROVIK_SELMO_STUDIO_URL", url}}});
        }));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.hostile->name) + ", way " +
                     std::to_string(static_cast<int>(c.way)));
        const std::string url = c.studio->url();
        // Both failing ways exit 1 and write their line on standard error instead of standard
        // output.
        const bool fails = c.way == Way::tool_error || c.way == Way::http_error;

        const TerminalRun screen = on_terminal[i].get();
        EXPECT_EQ(fails ? 1 : 0, screen.status);
        // On the terminal the shown form must appear as a whole line ended by CR LF.
        EXPECT_NE(std::string::npos,
                  screen.bytes.find(line_for(c.way, c.hostile->shown, url) + "\r\n"))
            << testing::PrintToString(screen.bytes);
        // Where escaping changes the text, the raw bytes must not reach the screen anywhere; for
        // the wide and combining case raw equals shown, so this is skipped.
        if (c.hostile->raw != c.hostile->shown) {
            EXPECT_EQ(std::string::npos, screen.bytes.find(c.hostile->raw));
        }

        const RunResult run = piped[i].get();
        // Piped output keeps every byte as sent, with a plain LF.
        const std::string line = line_for(c.way, c.hostile->raw, url) + "\n";
        EXPECT_EQ(fails ? "" : line, run.out);
        EXPECT_EQ(fails ? line : "", run.err);
    }
}

TEST(Terminal, AFailureQuotingAHugeBodyIsCutOnATerminalOnly) {
    // An HTML error page of 200,000 lines.
    std::string page;
    // Lines are added until the page reaches 4.8 MB, about 200,000 of them.
    for (int i = 0; page.size() < 4'800'000; ++i) {
        page += "<p>row " + std::to_string(i) + "</p>\n";
    }
    FakeSuite studio([&](const Request& request) {
        if (request.method() == "tools/call") {
            return send(http_reply(502, "text/html", page));
        }
        return McpApp{.tools = {"generate_image_file"}}.handler()(request);
    });
    const std::string message =
        "HTTP 502 from " + studio.url() + ": " + page.substr(0, page.size() - 1);

    const TerminalRun screen =
        run_on_terminal({"image", "x"}, {.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()}}});
    EXPECT_EQ(1, screen.status);
    // A terminal gets the first 400 bytes, then a count of the rest: a 4,800,050-byte message
    // would end in "... (4799650 more bytes)".
    std::string shown = "brovik-selmo: " + message.substr(0, 400) + "... (" +
                        std::to_string(message.size() - 400) + " more bytes)\n";
    // Each LF becomes CR LF; the search restarts two bytes on so the LF just inserted is not found
    // again.
    for (std::size_t at = shown.find('\n'); at != std::string::npos;
         at = shown.find('\n', at + 2)) {
        shown.replace(at, 1, "\r\n");
    }
    // On a busy machine the 4.8 MB may take past half a second to arrive: then the live line is
    // drawn, and erased before the message.
    const std::string erase = "\r\x1b[K";
    std::string after_live_line = screen.bytes;
    // If any erase sequence appears, the output must start with one, and everything up to the end
    // of the last erase is dropped before comparing.
    if (const auto last = after_live_line.rfind(erase); last != std::string::npos) {
        EXPECT_EQ(0u, after_live_line.find(erase)) << testing::PrintToString(screen.bytes);
        after_live_line.erase(0, last + erase.size());
    }
    EXPECT_EQ(shown, after_live_line);

    const RunResult piped =
        run_selmo({"image", "x"}, {.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()}}});
    // Piped, the message goes to standard error whole, with no cut.
    EXPECT_EQ("brovik-selmo: " + message + "\n", piped.err);
}

TEST(Terminal, StatusShowsAnEngineTextNotObeyed) {
    const McpApp plain{.tools = {"check_ffmpeg"}};
    FakeSuite editor(McpApp{
        .tools = {"check_ffmpeg"}, .on_call = [](const std::string&, const Json&) {
            return McpApp::tool_result("ffmpeg \xc2\x9b"
                                       "2J");
        }}.handler());
    const TerminalRun screen =
        run_on_terminal({"status"}, {.env = {{"BROVIK_SELMO_STUDIO_URL", closed_url()},
                                             {"BROVIK_SELMO_EDITOR_URL", editor.url()}}});
    // The engine text's two-byte C1 character is shown as M-^[ inside the quoted engine, and its
    // raw bytes must not appear.
    EXPECT_NE(std::string::npos, screen.bytes.find("engine: \"ffmpeg M-^[2J\"\r\n"))
        << screen.bytes;
    EXPECT_EQ(std::string::npos, screen.bytes.find("\xc2\x9b"));
}

// Reading the timeline from a terminal prints the hint first; the reply sends "{}" and a newline,
// then the byte 0x04, which a terminal reads as Ctrl-D to end the input.
TEST(Terminal, AHintBeforeWaitingForATerminal) {
    FakeSuite editor(McpApp{.tools = {"render_video"}}.handler());
    const std::string hint = "brovik-selmo: waiting for the timeline on standard input; end it "
                             "with Ctrl-D (or name a file instead of -)\r\n";
    const TerminalRun asked = run_on_terminal(
        {"compose", "--app", "editor"},
        {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, .replies = {{"Ctrl-D", "{}\n\x04"}}});
    EXPECT_EQ(0, asked.status);
    EXPECT_TRUE(asked.bytes.starts_with(hint)) << asked.bytes;
    // The default render_video result path is printed once the call succeeds.
    EXPECT_NE(std::string::npos, asked.bytes.find("/out/render_video.bin\r\n"));

    // A program reading the JSON line gets nothing else.
    const TerminalRun json = run_on_terminal(
        {"compose", "-", "--app", "editor", "--json"},
        {.env = {{"BROVIK_SELMO_EDITOR_URL", editor.url()}}, .replies = {{"", "{}\n\x04"}}});
    EXPECT_EQ(0, json.status);
    // With --json the hint is left out, so a program reading standard output sees only the JSON
    // line.
    EXPECT_EQ(std::string::npos, json.bytes.find("waiting for"));
}

TEST(Terminal, ALineOfAMegabyteSurvivesANonBlockingPipe) {
    // A single 1 MiB line, so that writing to a non-blocking pipe cannot finish in one write.
    const std::string text(1024 * 1024, 'x');
    FakeSuite studio(McpApp{
        .tools = {"generate_image_file"}, .on_call = [&](const std::string&, const Json&) {
            return McpApp::tool_result(text);
        }}.handler());
    RunOptions options{.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()}}};
    options.nonblocking_stdout = true;
    const RunResult run = run_selmo({"image", "x", "--json"}, options);
    EXPECT_EQ(0, run.status) << run.err;
    // The closing "}\n" shows the JSON line arrived whole and was not cut short.
    ASSERT_TRUE(run.out.ends_with("}\n"));
    const Json line = parse_json(run.out).value_or(Json());
    // A missing or unparsable line gives an empty text here and fails the comparison.
    EXPECT_EQ(text, line.value("text", ""));
    // And human output, the text itself.
    const RunResult human = run_selmo({"image", "x"}, options);
    EXPECT_EQ(0, human.status);
    EXPECT_EQ(text + "\n", human.out);
}
