// BROVIK_SELMO_TRACE through the built binary: every exchange of a call on standard error, line
// by line as it went out and came in, each event of a stream and each whole body as the client
// read it, long bodies cut with their size, a peer's control characters shown, not obeyed; and
// without it, not a byte of standard output, standard error or the requests changes.

#include "selmo_names.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "call_life_fixture.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"
#include "terminal_run.hpp"
#include "trace_lines.hpp"
#include "verb_lists.hpp"

using namespace call_life;
using namespace std::chrono_literals;

namespace {

using WayText = std::pair<char, std::string>;

// The lines of `err`, every one of them in the trace's form.
std::vector<TracedLine> traced_lines_of(const std::string& err) {
    std::vector<TracedLine> lines;
    EXPECT_TRUE(err.empty() || err.ends_with('\n'));
    for (const std::string& line : lists::lines_of(err)) {
        if (auto read = read_traced_line(line)) {
            lines.push_back(std::move(*read));
        } else {
            ADD_FAILURE() << "not a trace line: " << line;
        }
    }
    return lines;
}

// The lines of exchange `number` that went out or came in, in order (libcurl's words left out).
std::vector<WayText> exchange_lines(const std::vector<TracedLine>& lines, unsigned number) {
    std::vector<WayText> out;
    for (const TracedLine& line : lines) {
        if (line.exchange == number && line.way != '*') {
            out.emplace_back(line.way, line.text);
        }
    }
    return out;
}

// What the trace shows of `request` going out: the request line, the head as sent, the blank
// line that ends it, and the body.
std::vector<WayText> sent_lines(const Request& request, std::optional<std::string> body = {}) {
    std::vector<WayText> out = {{'>', request.request_line}};
    for (const std::string& line : request.head) {
        out.emplace_back('>', line);
    }
    out.emplace_back('>', "");
    if (!request.body.empty()) {
        out.emplace_back('>', body.value_or(request.body));
    }
    return out;
}

// What the trace shows of a reply's head of `raw` bytes: each line, then the blank one.
std::vector<WayText> head_lines(const std::string& raw) {
    std::vector<WayText> out;
    const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    for (std::size_t at = 0;;) {
        const std::size_t end = head.find("\r\n", at);
        out.emplace_back('<', head.substr(at, end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 2;
    }
    out.emplace_back('<', "");
    return out;
}

// The number of the exchange whose first line went out as `request`'s request line with its body.
std::optional<unsigned> exchange_of(const std::vector<TracedLine>& lines, const Request& request) {
    for (const TracedLine& line : lines) {
        if (line.way == '>' && line.text == request.request_line) {
            const auto sent = exchange_lines(lines, line.exchange);
            const auto expected = sent_lines(request);
            if (sent.size() >= expected.size() &&
                std::equal(expected.begin(), expected.end(), sent.begin())) {
                return line.exchange;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>
request_bytes(std::vector<Request> requests) {
    std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> out;
    for (const Request& r : without_gets(std::move(requests))) {
        out.emplace_back(r.request_line, r.head, r.body);
    }
    return out;
}

// `err` without the one thing that moves between two runs: how long libcurl's connecting took.
std::string steady_err(std::string err) {
    for (std::size_t at = err.find("after "); at != std::string::npos;
         at = err.find("after ", at + 1)) {
        const std::size_t from = at + 6;
        const std::size_t to = err.find_first_not_of("0123456789", from);
        if (to != from && to != std::string::npos && err.compare(to, 3, " ms") == 0) {
            err.replace(from, to - from, "N");
        }
    }
    return err;
}

RunOptions traced(RunOptions options, std::string value = "1") {
    options.env.emplace_back("BROVIK_SELMO_TRACE", std::move(value));
    return options;
}

} // namespace

TEST(TraceRun, OneCallIsTracedExchangeByExchangeAsItWent) {
    const struct {
        const char* name;
        bool event_stream;
    } k_cases[] = {{"a JSON reply", false}, {"an event-stream reply", true}};
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const McpApp app{.tools = {"generate_image_file"}, .event_stream = c.event_stream};
        FakeSuite studio(app.handler());
        const RunResult plain = run_selmo({"image", "a fox"}, studio_at(studio));
        const auto plain_requests = studio.requests();
        const RunResult run = run_selmo({"image", "a fox"}, traced(studio_at(studio)));
        auto requests = studio.requests();
        requests.erase(requests.begin(),
                       requests.begin() + static_cast<long>(plain_requests.size()));
        expect_image_made(plain);
        // Standard output and the requests are the same byte for byte; the trace is all
        // standard error holds.
        EXPECT_EQ(plain.out, run.out);
        EXPECT_EQ(plain.status, run.status);
        EXPECT_EQ(request_bytes(plain_requests), request_bytes(requests));
        const auto lines = traced_lines_of(run.err);

        // Each request the application got is one exchange, shown as it was sent.
        std::vector<unsigned> numbers;
        for (const Request& request : requests) {
            SCOPED_TRACE(request.request_line + " " + request.body);
            const auto number = exchange_of(lines, request);
            ASSERT_TRUE(number.has_value()) << run.err;
            // (The plain run's standalone GET, the same bytes, may reach the application only
            // after that run is over, among this run's requests.)
            if (!request.request_line.starts_with("GET ")) {
                numbers.push_back(*number);
            }
            // Everything that went out came before anything that came in.
            const auto sent = exchange_lines(lines, *number);
            const auto first_in = std::ranges::find(sent, '<', &WayText::first);
            EXPECT_TRUE(std::all_of(first_in, sent.end(),
                                    [](const WayText& line) { return line.first == '<'; }));
        }
        std::ranges::sort(numbers);
        EXPECT_EQ(numbers.end(), std::ranges::adjacent_find(numbers)) << "two requests, one number";

        // The call's exchange whole: the request, the reply's head as it came, then its body, or
        // its event, as the client read it.
        const auto call = std::ranges::find(requests, "tools/call", &Request::method);
        ASSERT_NE(requests.end(), call);
        std::string reply;
        for (const Step& step : app.handler()(*call).steps) {
            reply += step.bytes;
        }
        const std::string message = base::to_text(McpApp::answer(
            call->json()["id"],
            McpApp::tool_result("ok", Json{{"path", "/out/generate_image_file.bin"}})));
        auto expected = sent_lines(*call);
        std::ranges::copy(head_lines(reply), std::back_inserter(expected));
        if (c.event_stream) {
            expected.emplace_back('<', "data: " + message);
            expected.emplace_back('<', "");
        } else {
            expected.emplace_back('<', message);
        }
        EXPECT_EQ(expected, exchange_lines(lines, *exchange_of(lines, *call))) << run.err;
    }
}

TEST(TraceRun, BodiesPastTwoKiBAreCutWithTheirSize) {
    const std::string prompt(5000, 'p');
    const std::string text(6000, 't');
    const struct {
        const char* name;
        bool event_stream;
    } k_cases[] = {{"a JSON reply", false}, {"an event-stream reply", true}};
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const McpApp app{.tools = {"generate_image_file"},
                         .on_call =
                             [&](const std::string&, const Json&) {
                                 return McpApp::tool_result(text, Json{{"path", "/out/p.png"}});
                             },
                         .event_stream = c.event_stream};
        FakeSuite studio(app.handler());
        const RunResult run = run_selmo({"image", prompt}, traced(studio_at(studio)));
        EXPECT_EQ("/out/p.png\n", run.out);
        const auto calls = studio.requests("tools/call");
        ASSERT_EQ(1u, calls.size());
        const std::string& body = calls[0].body;
        ASSERT_GT(body.size(), 2048u);
        const std::string message = base::to_text(McpApp::answer(
            calls[0].json()["id"], McpApp::tool_result(text, Json{{"path", "/out/p.png"}})));
        const auto cut = [](const std::string& whole) {
            return whole.substr(0, 2048) + " ... (" + std::to_string(whole.size()) +
                   " bytes in all)";
        };
        const auto lines = traced_lines_of(run.err);
        const auto number = exchange_of(
            lines, Request{.request_line = calls[0].request_line, .head = calls[0].head});
        ASSERT_TRUE(number.has_value()) << run.err;
        const auto call = exchange_lines(lines, *number);
        const auto blank_out = std::ranges::find(call, WayText{'>', ""});
        ASSERT_NE(call.end(), blank_out);
        ASSERT_NE(call.end(), blank_out + 1);
        EXPECT_EQ((WayText{'>', cut(body)}), blank_out[1]);
        const WayText reply =
            c.event_stream ? WayText{'<', "data: " + cut(message)} : WayText{'<', cut(message)};
        EXPECT_NE(call.end(), std::ranges::find(call, reply)) << run.err.substr(0, 4000);
    }
}

TEST(TraceRun, OnlyAValueOtherThanEmptyOrZeroTurnsItOn) {
    FakeSuite studio(McpApp{.tools = {"generate_image_file"}}.handler());
    const std::string closed = closed_url();
    const struct {
        const char* name;
        RunOptions options;
    } k_places[] = {
        {"a call that succeeds", studio_at(studio)},
        {"an application not reachable", RunOptions{.env = {{"BROVIK_SELMO_STUDIO_URL", closed}}}},
    };
    const struct {
        const char* name;
        std::optional<std::string> value;
        bool on;
    } k_values[] = {
        {"unset", std::nullopt, false}, {"empty", "", false}, {"0", "0", false}, {"1", "1", true},
        {"yes", "yes", true},
    };
    for (const auto& place : k_places) {
        SCOPED_TRACE(place.name);
        const RunResult plain = run_selmo({"image", "x"}, place.options);
        for (const auto& v : k_values) {
            SCOPED_TRACE(v.name);
            const RunResult run = run_selmo(
                {"image", "x"}, v.value ? traced(place.options, *v.value) : place.options);
            EXPECT_EQ(plain.out, run.out);
            EXPECT_EQ(plain.status, run.status);
            const std::string err = steady_err(run.err);
            if (!v.on) {
                EXPECT_EQ(steady_err(plain.err), err);
                continue;
            }
            // The trace, then the message as ever.
            ASSERT_TRUE(err.ends_with(steady_err(plain.err))) << err;
            const auto lines =
                traced_lines_of(err.substr(0, err.size() - steady_err(plain.err).size()));
            EXPECT_FALSE(lines.empty());
        }
    }
}

TEST(TraceRun, APeersControlCharactersAreShownNotObeyed) {
    FakeSuite studio(studio_calling([](const Request&) {
        return send(
            http_reply(500, "text/plain", "bad \x1b[2J thing\x07", {"X-Note: \x1b]0;owned\x07"}));
    }));
    const RunResult run = run_selmo({"image", "x"}, traced(studio_at(studio)));
    EXPECT_EQ(1, run.status);
    // The message after the trace goes out as it came, as without a trace.
    const std::string trace = run.err.substr(0, run.err.rfind("brovik-selmo: "));
    EXPECT_EQ(std::string::npos, trace.find_first_of("\x1b\x07")) << trace;
    const auto lines = traced_lines_of(trace);
    const auto has = [&](char way, const std::string& text) {
        return std::ranges::any_of(
            lines, [&](const TracedLine& line) { return line.way == way && line.text == text; });
    };
    EXPECT_TRUE(has('<', "X-Note: ^[]0;owned^G")) << run.err;
    EXPECT_TRUE(has('<', "bad ^[[2J thing^G")) << run.err;
}

TEST(TraceRun, OnATerminalTheTraceTakesThePlaceOfTheLiveLine) {
    // The answer comes after a second, long after the live line would have been drawn.
    FakeSuite studio(studio_calling([](const Request& request) {
        return Script{.steps = {{.bytes = http_reply(200, "application/json",
                                                     base::to_text(answer_to(request))),
                                 .pause = 1000ms}}};
    }));
    const auto env = studio_at(studio).env;
    const TerminalRun plain = run_on_terminal({"image", "x"}, {.env = env});
    ASSERT_NE(std::string::npos, plain.bytes.find("image on the studio")) << plain.bytes;
    auto traced_env = env;
    traced_env.emplace_back("BROVIK_SELMO_TRACE", "1");
    const TerminalRun run = run_on_terminal({"image", "x"}, {.env = traced_env});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(std::string::npos, run.bytes.find("image on the studio")) << run.bytes;
    EXPECT_EQ(std::string::npos, run.bytes.find("\x1b[K")) << run.bytes;
    // Every line on the screen is whole: a line of the trace, or the outcome.
    int outcomes = 0;
    for (const std::string& line : final_screen(run.bytes)) {
        if (line + "\n" == k_path_line) {
            ++outcomes;
        } else {
            EXPECT_TRUE(read_traced_line(line).has_value()) << line;
        }
    }
    EXPECT_EQ(1, outcomes) << run.bytes;
}
