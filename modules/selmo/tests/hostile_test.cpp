// Hostile peers and hostile input, through the built binary. Whatever an application sends
// and whatever a person hands over, a run ends in bounded time with exactly one line (JSON on
// standard output, or the human line on standard error) and a clear message, never a crash, a
// hang or a runaway allocation.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"
#include "verbs_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t k_mib = 1024 * 1024;
// The largest reply body a run accepts, gzip decoded.
constexpr std::size_t k_body_limit = 10'485'760;
const std::string k_replacement = "\xEF\xBF\xBD";

// One run of the binary and how long it took.
struct Timed {
    RunResult run;
    double seconds = 0;
};

Timed timed_run(const std::vector<std::string>& args, RunOptions options) {
    // Far past every bound below: a run that gets here has hung.
    options.limit = 30s;
    const auto start = Clock::now();
    RunResult run = run_selmo(args, options);
    return {std::move(run), std::chrono::duration<double>(Clock::now() - start).count()};
}

// Runs each case twice at once, with "--json" added and without; most of a run is waiting, so
// a table takes about as long as its slowest case. Results come in pairs: JSON mode, human mode.
std::vector<Timed> run_both_modes(std::size_t count,
                                  const std::function<std::vector<std::string>(std::size_t)>& args,
                                  const std::function<RunOptions(std::size_t)>& options) {
    std::vector<std::future<Timed>> pending;
    for (std::size_t i = 0; i < 2 * count; ++i) {
        pending.push_back(std::async(std::launch::async, [&, i] {
            std::vector<std::string> words = args(i / 2);
            if (i % 2 == 0) {
                words.emplace_back("--json");
            }
            return timed_run(words, options(i / 2));
        }));
    }
    std::vector<Timed> done;
    for (auto& run : pending) {
        done.push_back(run.get());
    }
    return done;
}

#ifdef SELMO_SLOW_BUILD
constexpr double k_slowness = 3;
#else
constexpr double k_slowness = 1;
#endif

// What a case must end with: success (empty prefix) or a failure whose message begins with
// `prefix`, in at most `within` seconds (times `k_slowness`, for a sanitized build). The bound
// says that the run did not hang: it leaves room for a loaded machine, many times what a quiet
// one takes.
struct Want {
    std::string prefix;
    double within = 20;
    bool ok() const { return prefix.empty(); }
};

// The one line of a JSON-mode run, read back; null when there is not exactly one line of JSON.
Json only_line(const RunResult& run) {
    if (run.out.empty() || run.out.find('\n') != run.out.size() - 1) {
        return nullptr;
    }
    return parse_json(run.out).value_or(Json(nullptr));
}

// Checks the JSON-mode run and the human-mode run of the same case against `want`. Returns the
// JSON line for further checks.
Json expect_outcome(const Timed& json_mode, const Timed& human_mode, const Want& want) {
    const Json line = only_line(json_mode.run);
    EXPECT_TRUE(line.is_object()) << "stdout: " << json_mode.run.out.substr(0, 400);
    EXPECT_EQ("", json_mode.run.err);
    EXPECT_LE(json_mode.seconds, want.within * k_slowness);
    EXPECT_LE(human_mode.seconds, want.within * k_slowness);
    if (!line.is_object()) {
        return line;
    }
    const std::string error = line.value("error", "");
    if (want.ok()) {
        EXPECT_EQ(0, json_mode.run.status);
        EXPECT_EQ(0, human_mode.run.status);
        EXPECT_EQ(true, line.value("ok", false)) << error.substr(0, 400);
        EXPECT_EQ("", human_mode.run.err);
        return line;
    }
    EXPECT_EQ(1, json_mode.run.status);
    EXPECT_EQ("ok", line.begin().key());
    EXPECT_EQ(false, line.value("ok", true));
    EXPECT_TRUE(error.starts_with(want.prefix)) << error.substr(0, 400);
    // The human form: the same message behind the program's name, one line, nothing on stdout.
    EXPECT_EQ(1, human_mode.run.status);
    EXPECT_EQ("", human_mode.run.out);
    // Human mode may pass bytes through as they came; only their reading is compared.
    const std::string err = repair_utf8(human_mode.run.err);
    EXPECT_TRUE(err.starts_with("brovik-selmo: " + want.prefix)) << err.substr(0, 400);
    if (error.find('\n') == std::string::npos) {
        EXPECT_EQ(err.size() - 1, err.find('\n')) << err.substr(0, 400);
    }
    return line;
}

std::string answer_text(const Json& id, const Json& result) {
    return to_text(McpApp::answer(id, result));
}

std::string ok_result() {
    return answer_text(2, McpApp::tool_result("done"));
}

std::string json_reply(std::string_view body, const std::vector<std::string>& extra = {}) {
    return http_reply(200, "application/json", body, extra);
}

std::string sse_reply(std::string_view body) {
    return http_reply(200, "text/event-stream", body);
}

std::string progress_event(int step) {
    return to_text(Json{{"jsonrpc", "2.0"},
                        {"method", "notifications/progress"},
                        {"params", Json{{"progressToken", 2}, {"progress", step}}}});
}

// A reply whose body is exactly `size` bytes: the tool's answer padded with blanks.
std::string reply_of_size(std::size_t size) {
    std::string body = ok_result();
    body.resize(size, ' ');
    return json_reply(body);
}

// The studio as it should be, except that requests with `method` get `hostile`'s reply.
Handler hostile_on(std::string method, std::function<Script()> hostile) {
    const Handler app = McpApp{.tools = {"generate_image_file"}}.handler();
    return [=](const Request& request) {
        return request.method() == method ? hostile() : app(request);
    };
}

struct ServerCase {
    const char* name;
    std::string method; // the request that meets the hostile reply
    std::function<Script()> reply;
    Want want; // "{url}" in the prefix stands for the studio's URL
    // The time-out is not what most cases look at; the ones that end by it set their own.
    std::vector<std::string> args = {"image", "x", "--timeout", "60"};
    // Further checks on the JSON line and the fake, for the cases that succeed.
    std::function<void(const Json& line, const FakeSuite& fake)> check = nullptr;
};

// Runs every case in both modes, each case against a fake studio of its own.
void expect_server_cases(const std::vector<ServerCase>& cases) {
    std::vector<std::unique_ptr<FakeSuite>> fakes;
    for (const auto& c : cases) {
        fakes.push_back(std::make_unique<FakeSuite>(hostile_on(c.method, c.reply)));
    }
    const auto runs = run_both_modes(
        cases.size(), [&](std::size_t i) { return cases[i].args; },
        [&](std::size_t i) {
            RunOptions options;
            options.env = {{"BROVIK_SELMO_STUDIO_URL", fakes[i]->url()}};
            return options;
        });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ServerCase& c = cases[i];
        SCOPED_TRACE(c.name);
        Want want = c.want;
        if (const auto at = want.prefix.find("{url}"); at != std::string::npos) {
            want.prefix.replace(at, 5, fakes[i]->url());
        }
        const Json line = expect_outcome(runs[2 * i], runs[2 * i + 1], want);
        if (c.check && line.is_object()) {
            c.check(line, *fakes[i]);
        }
    }
}

// The head of a reply that announces `length` body bytes; the caller sends what it likes.
std::string head(std::size_t length, const std::vector<std::string>& extra = {}) {
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    for (const auto& line : extra) {
        out += line + "\r\n";
    }
    return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

Script send_slowly(const std::string& bytes, std::chrono::milliseconds gap) {
    Script script;
    for (const char c : bytes) {
        script.steps.push_back(Step{.bytes = std::string(1, c), .pause = gap});
    }
    return script;
}

std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string out;
    out.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) {
        out += open;
    }
    out += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        out += close;
    }
    return out;
}

const std::string k_size_limit =
    std::string("read response: ") + curl_easy_strerror(CURLE_FILESIZE_EXCEEDED);

} // namespace

TEST(Hostile, BrokenHttpFromTheApplication) {
    expect_server_cases({
        {"malformed status line",
         "tools/call",
         [] { return send("HTTP/1.1 two hundred OK\r\nContent-Length: 2\r\n\r\n{}"); },
         {"{url}: "}},
        {"status line of another protocol",
         "tools/call",
         [] { return send("SSH-2.0-OpenSSH_9.2\r\n\r\n"); },
         {"{url}: "}},
        // libcurl ends a transfer whose head the server cut off without an error of its own.
        {"head cut off inside a line, then closed",
         "tools/call",
         [] { return send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Le"); },
         {"{url}: "}},
        {"head lines without the blank line, then closed",
         "tools/call",
         [] { return send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"); },
         {"{url}: "}},
        {"status line alone, then closed",
         "initialize",
         [] { return send("HTTP/1.1 200 OK\r\n"); },
         {"the studio suite is not reachable ({url}: "}},
        {"head without its end, held open",
         "tools/call",
         [] { return Script{.steps = {{"HTTP/1.1 200 OK\r\nContent-Type: a"}}, .hang = true}; },
         {"{url}: "},
         {"image", "x", "--timeout", "2"}},
        {"head that never ends",
         "tools/call",
         [] {
             std::string lines = "HTTP/1.1 200 OK\r\n";
             while (lines.size() < 2 * k_mib) {
                 lines += "X-Filler: " + std::string(100, 'f') + "\r\n";
             }
             return send(lines);
         },
         {"{url}: "}},
        {"reset in the middle of the body",
         "tools/call",
         [] {
             const std::string body = ok_result();
             return Script{.steps = {{head(body.size()) + body.substr(0, 20)}, {"", 100ms}},
                           .reset = true};
         },
         {"read response: "}},
        {"body that stops before its Content-Length",
         "tools/call",
         [] {
             const std::string body = ok_result();
             return send(head(body.size() + 100) + body);
         },
         {"read response: "}},
        {"one byte per second",
         "tools/call",
         [] { return send_slowly(json_reply(ok_result()), 1000ms); },
         {"{url}: "},
         {"image", "x", "--timeout", "1"}},
        {"one byte per second, from the first request",
         "initialize",
         [] { return send_slowly(json_reply(ok_result()), 1000ms); },
         {"the studio suite is not reachable ({url}: "},
         {"image", "x", "--timeout", "1"}},
    });
}

TEST(Hostile, BodiesAtAndPastTheSizeLimit) {
    // 16 MiB of blanks packs into about 16 KiB.
    const std::string bomb = gzip(std::string(16 * k_mib, ' '));
    ASSERT_LT(bomb.size(), 32u * 1024);
    expect_server_cases({
        {"10,485,760 bytes: accepted",
         "tools/call",
         [] { return send(reply_of_size(k_body_limit)); },
         {}},
        {"10,485,761 bytes",
         "tools/call",
         [] { return send(reply_of_size(k_body_limit + 1)); },
         {k_size_limit}},
        {"no length, blanks until the limit is passed",
         "tools/call",
         [] {
             return send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" +
                         std::string(k_body_limit + 4096, ' '));
         },
         {k_size_limit}},
        {"gzip that inflates past the limit",
         "tools/call",
         [&] { return send(head(bomb.size(), {"Content-Encoding: gzip"}) + bomb); },
         {k_size_limit}},
        // Refused at once, from the head: the run does not wait for a body or its time-out.
        {"a length past the limit, the body held back",
         "tools/call",
         [] { return Script{.steps = {{head(k_body_limit + 1)}}, .hang = true}; },
         {k_size_limit},
         {"image", "x", "--timeout", "120"}},
        {"a length of 20 digits, then a short body and a close",
         "tools/call",
         [] {
             return send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         "Content-Length: 99999999999999999999\r\n\r\n" + ok_result());
         },
         {k_size_limit}},
        {"a length of 20 digits, held open",
         "tools/call",
         [] {
             return Script{.steps = {{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 99999999999999999999\r\n\r\n"}},
                           .hang = true};
         },
         {k_size_limit},
         {"image", "x", "--timeout", "120"}},
        {"an error page declared past the limit",
         "tools/call",
         [] {
             return Script{.steps = {{"HTTP/1.1 500 Oops\r\nContent-Length: 10485761\r\n\r\n"}},
                           .hang = true};
         },
         {"HTTP 500 from {url}: "},
         {"image", "x", "--timeout", "120"}},
    });
}

TEST(Hostile, RepliesNestedFarTooDeep) {
    expect_server_cases({
        {"JSON nested 100,000 deep",
         "tools/call",
         [] { return send(json_reply(nested(100'000, "[", "", "]"))); },
         {"response is not JSON (nesting deeper than 512 levels): "}},
        {"an answer whose result nests 100,000 deep",
         "tools/call",
         [] {
             return send(json_reply(R"({"jsonrpc":"2.0","id":2,"result":)" +
                                    nested(100'000, R"({"a":)", "1", "}") + "}"));
         },
         {"response is not JSON (nesting deeper than 512 levels): "}},
        {"an event nested 100,000 deep",
         "tools/call",
         [] { return send(sse_reply("data: " + nested(100'000, "[", "", "]") + "\n\n")); },
         {"no response with id 2"}},
    });
}

TEST(Hostile, TextThatIsNotUtf8) {
    const std::string bad_text =
        R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"a)"
        "\xff"
        R"(b"}]}})";
    const std::string bad_name =
        R"({"jsonrpc":"2.0","id":2,"result":{"content":[],"structuredContent":{"pa)"
        "\xc0"
        R"(th":"x"}}})";
    expect_server_cases({
        {"in the text",
         "tools/call",
         [=] { return send(json_reply(bad_text)); },
         {},
         {"image", "x"},
         [](const Json& line, const FakeSuite&) {
             EXPECT_EQ("a" + k_replacement + "b", line.value("text", ""));
         }},
        {"in a member name",
         "tools/call",
         [=] { return send(json_reply(bad_name)); },
         {},
         {"image", "x"},
         [](const Json& line, const FakeSuite&) {
             EXPECT_EQ((Json{{"pa" + k_replacement + "th", "x"}}),
                       line.value("structured", Json()));
         }},
    });
}

TEST(Hostile, SessionIdsThatAreNotVisibleAscii) {
    // Such an id would be sent back in the head of every later request.
    const auto initialize_with = [](std::string id) {
        return [id] {
            const Json result = {{"protocolVersion", "2025-03-26"},
                                 {"capabilities", Json::object()}};
            return send(json_reply(answer_text(1, result), {"Mcp-Session-Id: " + id}));
        };
    };
    const std::string refused =
        "the studio suite is not reachable ({url}: Weird server reply: the session id holds a "
        "byte that is not visible ASCII)";
    const auto nothing_more = [](const Json&, const FakeSuite& fake) {
        EXPECT_EQ(0u, fake.requests("tools/call").size());
    };
    std::vector<ServerCase> cases;
    for (const auto& [name, id] : std::vector<std::pair<const char*, std::string>>{
             {"bytes that are not UTF-8", "s\xff\xfe" "1"},
             {"a bare carriage return", "s\r1"},
             {"DEL", "s\x7f" "1"},
             {"a space inside", "s 1"},
             {"a tab inside", "s\t1"},
             {"a character beyond ASCII", "s\xc3\xa9" "1"},
         }) {
        cases.push_back(ServerCase{name, "initialize", initialize_with(id), {refused},
                                   {"image", "x"}, nothing_more});
    }
    // Blanks around the id are not part of it.
    cases.push_back(ServerCase{"blanks around a good id", "initialize",
                               initialize_with(" \t s-1 \t"), {}, {"image", "x"},
                               [](const Json&, const FakeSuite& fake) {
                                   const auto calls = fake.requests("tools/call");
                                   ASSERT_FALSE(calls.empty());
                                   EXPECT_EQ("s-1", calls.front().header("mcp-session-id"));
                               }});
    expect_server_cases(cases);
}

TEST(Hostile, AnswersThatDoNotAnswer) {
    const auto with_id = [](std::string id) {
        return [id] {
            return send(json_reply(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})"));
        };
    };
    expect_server_cases({
        {"id as a string", "tools/call", with_id(R"("2")"), {"no response with id 2"}},
        {"id as 2.0", "tools/call", with_id("2.0"), {"no response with id 2"}},
        {"id as 2e0", "tools/call", with_id("2e0"), {"no response with id 2"}},
        {"id past 64 bits",
         "tools/call",
         with_id("18446744073709551618"),
         {"no response with id 2"}},
        {"id of thirty digits",
         "tools/call",
         with_id("100000000000000000000000000002"),
         {"no response with id 2"}},
        {"result and error together",
         "tools/call",
         [] {
             return send(json_reply(
                 R"({"jsonrpc":"2.0","id":2,"result":{"content":[]},"error":{"code":-32000,"message":"boom"}})"));
         },
         {"boom (-32000)"}},
    });
}

TEST(Hostile, RedirectsThatGoAround) {
    FakeSuite elsewhere(McpApp{.tools = {"generate_image_file"}}.handler());
    const std::string closed = closed_url();
    const auto redirect_to = [](std::string where) {
        return [where] {
            return send("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + where +
                        "\r\nContent-Length: 0\r\n\r\n");
        };
    };
    expect_server_cases({
        {"a redirect loop",
         "tools/call",
         redirect_to("/mcp"),
         {"{url}: "},
         {"image", "x", "--timeout", "2"},
         [](const Json&, const FakeSuite& fake) {
             // The first request and five redirections, in each of the two runs.
             EXPECT_EQ(2u * 6u, fake.requests("tools/call").size());
         }},
        // The prompt, the session id and the suite's headers would follow it there.
        {"a redirect to another port",
         "tools/call",
         redirect_to(elsewhere.url()),
         {"{url}: Redirect to another origin refused: " + elsewhere.url()}},
        {"a redirect to a port where nothing listens",
         "tools/call",
         redirect_to(closed),
         {"{url}: "}},
    });
    EXPECT_EQ(0, elsewhere.connections());
}

TEST(Hostile, EventStreamsOfEveryShape) {
    std::string chatter;
    std::string batch = "[";
    for (int i = 0; i < 10'000; ++i) {
        chatter += "event: message\ndata: " + progress_event(i) + "\n\n";
        batch += progress_event(i) + ",";
    }
    batch += ok_result() + "]";
    expect_server_cases({
        {"10,000 progress events before the answer",
         "tools/call",
         [=] { return send(sse_reply(chatter + "data: " + ok_result() + "\n\n")); },
         {}},
        {"10,000 notifications before the answer in a batch",
         "tools/call",
         [=] { return send(json_reply(batch)); },
         {}},
        {"no blank lines at all",
         "tools/call",
         [] {
             return send(sse_reply("data: " + progress_event(1) + "\ndata: " + ok_result() +
                                   "\ndata: " + progress_event(2)));
         },
         {}},
        {"only comments",
         "tools/call",
         [] { return send(sse_reply(": one\n: two\n\n:\n")); },
         {"no response with id 2"}},
        {"an empty data line alone",
         "tools/call",
         [] { return send(sse_reply("data:\n\n")); },
         {"no response with id 2"}},
        {"an empty data line before the answer",
         "tools/call",
         [] { return send(sse_reply("data:\ndata: " + ok_result() + "\n\n")); },
         {}},
        {"nothing at all",
         "tools/call",
         [] { return send(sse_reply("")); },
         {"no response with id 2"}},
    });
}

TEST(Hostile, LoneSurrogateEscapesReadAsReplacementCharacters) {
    const auto reply_with = [](std::string result) {
        return [result] {
            return send(json_reply(R"({"jsonrpc":"2.0","id":2,"result":)" + result + "}"));
        };
    };
    const auto text_is = [](std::string want) {
        return [want](const Json& line, const FakeSuite&) {
            EXPECT_EQ(want, line.value("text", "?"));
        };
    };
    expect_server_cases({
        {"a high surrogate alone in the text",
         "tools/call",
         reply_with(R"({"content":[{"type":"text","text":"fox \ud83c cut"}]})"),
         {},
         {"image", "x"},
         text_is("fox " + k_replacement + " cut")},
        {"a low surrogate alone in structured content",
         "tools/call",
         reply_with(R"({"content":[],"structuredContent":{"path":"\udc00x","n":1}})"),
         {},
         {"image", "x"},
         [](const Json& line, const FakeSuite&) {
             EXPECT_EQ((Json{{"path", k_replacement + "x"}, {"n", 1}}), line.value("structured", Json()));
         }},
        {"a high surrogate before another escape, a whole pair kept",
         "tools/call",
         reply_with(R"({"content":[{"type":"text","text":"\ud83c\u0041 \ud83d\ude00 \\ud83c"}]})"),
         {},
         {"image", "x"},
         text_is(k_replacement + "A \xf0\x9f\x98\x80 \\ud83c")},
        {"a lone surrogate in an event",
         "tools/call",
         [] {
             return send(sse_reply(
                 R"(data: {"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"\udbff!"}]}})"
                 "\n\n"));
         },
         {},
         {"image", "x"},
         text_is(k_replacement + "!")},
        // A fault beside the surrogate is still a fault, described as the text came.
        {"a lone surrogate and a fault",
         "tools/call",
         reply_with(R"({"content":[{"type":"text","text":"\ud83c"}],})"),
         {"response is not JSON (parse error at line 1, column "}},
    });
}

TEST(Hostile, EventStreamsAsTheStandardReadsThem) {
    const std::string answer = ok_result();
    expect_server_cases({
        {"a byte order mark first", "tools/call",
         [=] { return send(sse_reply("\xEF\xBB\xBF" "event: message\ndata: " + answer + "\n\n")); },
         {}},
        {"lines ended by CR alone", "tools/call",
         [=] { return send(sse_reply("event: message\rdata: " + answer + "\r\r")); },
         {}},
        {"CR, LF and CRLF mixed", "tools/call",
         [=] {
             return send(sse_reply(": hello\r\nevent: message\rdata: " + progress_event(1) +
                                   "\n\r\ndata: " + answer + "\r"));
         },
         {}},
        // Only one mark is skipped, and only at the very start.
        {"a byte order mark later on", "tools/call",
         [=] { return send(sse_reply("\n\xEF\xBB\xBF" "data: " + answer + "\n\n")); },
         {"no response with id 2"}},
    });
}

// --- Input from the person at the keyboard ---------------------------------------------------

namespace {

struct InputCase {
    const char* name;
    std::vector<std::string> args; // "--json" is added for the JSON-mode run
    Want want;
    RunOptions options = {};
};

// Runs every case in both modes with the environment `env`, unless the case sets its own.
void expect_input_cases(const std::vector<InputCase>& cases,
                        const std::vector<std::pair<std::string, std::string>>& env) {
    const auto runs = run_both_modes(
        cases.size(), [&](std::size_t i) { return cases[i].args; },
        [&](std::size_t i) {
            RunOptions options = cases[i].options;
            if (options.env.empty()) {
                options.env = env;
            }
            return options;
        });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        expect_outcome(runs[2 * i], runs[2 * i + 1], cases[i].want);
    }
}

std::string temp_dir() {
    std::string pattern = testing::TempDir() + "selmo-hostile-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : testing::TempDir();
}

} // namespace

TEST(Hostile, DocumentsThatAreTooMuch) {
    // The fake reads a big request without parsing it: it answers the one call there is.
    const Handler app = McpApp{.tools = {"render_storyboard"}}.handler();
    FakeSuite studio([&](const Request& request) {
        return request.body.size() > k_mib ? send(json_reply(ok_result())) : app(request);
    });
    const std::string closed = closed_url();
    const std::vector<std::pair<std::string, std::string>> env = {
        {"BROVIK_SELMO_STUDIO_URL", studio.url()}, {"BROVIK_SELMO_EDITOR_URL", closed}};

    const std::string huge = R"({"scenes":[],"note":")" + std::string(50 * k_mib, 'a') + R"("})";
    const verbs::TempFile huge_storyboard(huge);
    const verbs::TempFile deep_storyboard(nested(100'000, "[", "", "]"));
    const verbs::TempFile deep_timeline(nested(100'000, R"({"a":)", "1", "}"));
    const verbs::TempFile nul_inside(std::string("{\"a\":\"x\0y\"}", 11));
    const std::string folder = temp_dir();
    const std::string not_utf8_path = folder + "/\xff.json";

    RunOptions stdin_closed;
    stdin_closed.env = env;
    stdin_closed.close_stdin = true;

    expect_input_cases(
        {
            {"storyboard of 50 MiB, sent",
             {"render", huge_storyboard.path(), "--timeout", "120"},
             {"", 60}},
            {"storyboard nested 100,000 deep",
             {"render", deep_storyboard.path()},
             {"input is not valid JSON: nesting deeper than 512 levels"}},
            {"timeline nested 100,000 deep",
             {"compose", deep_timeline.path()},
             {"input is not valid JSON: nesting deeper than 512 levels"}},
            {"NUL inside a string", {"compose", nul_inside.path()}, {"input is not valid JSON: "}},
            {"a directory as the path",
             {"render", folder},
             {"read " + folder + ": " + std::strerror(EISDIR)}},
            {"standard input closed, storyboard",
             {"render"},
             {std::string("stdin: ") + std::strerror(EBADF)},
             stdin_closed},
            {"standard input closed, timeline",
             {"compose", "-"},
             {std::string("stdin: ") + std::strerror(EBADF)},
             stdin_closed},
            {"a path that is not UTF-8",
             {"render", not_utf8_path},
             {"read " + folder + "/" + k_replacement + ".json: " + std::strerror(ENOENT)}},
        },
        env);
    ::rmdir(folder.c_str());

    // The big storyboard reached the studio whole, as text, in both runs. (Compared as bytes:
    // reading 100 MB requests back as JSON would take longer than the runs.)
    const std::string sent = "\"storyboard_json\":" + to_text(Json(huge));
    int big_calls = 0;
    for (const auto& request : studio.requests()) {
        if (request.body.size() > k_mib) {
            ++big_calls;
            EXPECT_NE(std::string::npos, request.body.find(sent));
        }
    }
    EXPECT_EQ(2, big_calls);
}

TEST(Hostile, DocumentsPastTheirBound) {
    FakeSuite editor(McpApp{.tools = {"render_video"}}.handler());
    const std::vector<std::pair<std::string, std::string>> env = {
        {"BROVIK_SELMO_STUDIO_URL", closed_url()}, {"BROVIK_SELMO_EDITOR_URL", editor.url()}};
    // A runaway read would fail inside this limit instead of taking the machine's memory. (The
    // sanitizers reserve more address space than any limit would leave.)
    const auto limited = [&](std::size_t mib, std::optional<std::string> stdin_path = std::nullopt) {
        RunOptions options{.env = env};
#ifndef SELMO_SLOW_BUILD
        options.address_space = mib * k_mib;
#else
        (void)mib;
#endif
        options.stdin_path = std::move(stdin_path);
        return options;
    };
    const std::string too_large = "the document is larger than 64 MiB";
    const verbs::TempFile past_bound(R"({"clips":[],"note":")" + std::string(64 * k_mib, 'n') + R"("})");
    const verbs::TempFile at_bound("{}" + std::string(64 * k_mib - 2, ' '));
    // Two million members: its reading needs more memory than 150 MiB leaves.
    std::string many = "{";
    for (int i = 0; i < 2'000'000; ++i) {
        many += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\":1";
    }
    const verbs::TempFile crowded(many + "}");
    std::vector<InputCase> cases = {
        {"compose /dev/zero", {"compose", "/dev/zero", "--app", "editor"},
         {"read /dev/zero: " + too_large, 20}, limited(2048)},
        {"render /dev/urandom", {"render", "/dev/urandom"},
         {"read /dev/urandom: " + too_large, 20}, limited(2048)},
        {"project save from /dev/zero on standard input", {"project", "save", "-", "--name", "n"},
         {"stdin: " + too_large, 20}, limited(2048, "/dev/zero")},
        {"a file one string past the bound", {"compose", past_bound.path(), "--app", "editor"},
         {"read " + past_bound.path() + ": " + too_large, 20}, limited(2048)},
        {"a file of exactly 64 MiB", {"compose", at_bound.path(), "--app", "editor"},
         {"", 20}, limited(2048)},
    };
#ifndef SELMO_SLOW_BUILD
    cases.push_back({"a document there is no memory for", {"compose", crowded.path(), "--app", "editor"},
                     {"read " + crowded.path() + ": " + std::strerror(ENOMEM), 20}, limited(150)});
#endif
    expect_input_cases(cases, env);
}

TEST(Hostile, DocumentsStayStrictAboutSurrogates) {
    const verbs::Apps apps;
    const verbs::TempFile lone(R"({"title":"cut \ud83c here"})");
    expect_input_cases({{"a lone surrogate in a timeline", {"compose", lone.path()},
                         {"input is not valid JSON: parse error at line 1, column "}}},
                       apps.options().env);
    EXPECT_EQ(0, apps.connections());
}

TEST(Hostile, NulByteAfterTheValueIsNotJson) {
    // The JSON library's reader takes a NUL byte for the end of its input; whatever follows
    // one must still count as trailing garbage.
    const verbs::Apps apps;
    const verbs::TempFile nul_after(std::string("{\"a\":1}\0{\"b\":2}", 15));
    expect_input_cases(
        {
            {"storyboard with NUL after the value",
             {"render", nul_after.path()},
             {"input is not valid JSON: "}},
            {"timeline with NUL after the value",
             {"compose", "-"},
             {"input is not valid JSON: "},
             RunOptions{.env = apps.options().env, .input = std::string("{}\0x", 4)}},
        },
        apps.options().env);
    EXPECT_EQ(0, apps.connections());
    expect_server_cases({
        {"reply with NUL after the answer",
         "tools/call",
         [] { return send(json_reply(ok_result() + std::string("\0garbage", 8))); },
         {"response is not JSON ("}},
    });
}

TEST(Hostile, RefusalOfAHugeDocumentIsOneShortLine) {
    // Timelines of 50 MiB. The JSON library's description of a fault quotes the last token it
    // read, which may be the whole document: blanks before an "x", or a string that never closes.
    const verbs::TempFile blanks(std::string(50 * k_mib, ' ') + "x");
    const verbs::TempFile unterminated(R"({"clips":")" + std::string(50 * k_mib, 'c'));
    const std::string closed = closed_url();
    const RunOptions options{
        .env = {{"BROVIK_SELMO_STUDIO_URL", closed}, {"BROVIK_SELMO_EDITOR_URL", closed}}};
    auto json_mode = std::async(std::launch::async, [&] {
        return timed_run({"compose", blanks.path(), "--json"}, options);
    });
    const Timed human_mode = timed_run({"compose", unterminated.path()}, options);
    for (const Timed& run : {json_mode.get(), human_mode}) {
        const std::string& line = run.run.out.empty() ? run.run.err : run.run.out;
        EXPECT_EQ(1, run.run.status);
        EXPECT_LT(line.size(), 1024u) << line.substr(0, 200);
        EXPECT_EQ(line.size() - 1, line.find('\n')) << line.substr(0, 200);
        EXPECT_NE(std::string::npos, line.find("input is not valid JSON: ")) << line.substr(0, 200);
        EXPECT_LT(run.seconds, 20 * k_slowness);
    }
}

TEST(Hostile, ArgumentsAndEnvironmentThatAreNotUsable) {
    const verbs::Apps apps;
    const std::string port = std::to_string(apps.studio.port());
    const std::string closed = std::to_string(closed_port());
    const auto studio_at = [&](std::string url) {
        return RunOptions{.env = {{"BROVIK_SELMO_STUDIO_URL", std::move(url)}}};
    };
    expect_input_cases(
        {
            {"a verb that is not UTF-8",
             {"\xff\xfe"},
             {"unknown verb '" + k_replacement + k_replacement + "'"}},
            {"a prompt that is not UTF-8", {"image", "a\xff", "--timeout", "5"}, {}},
            {"a URL with a space",
             {"image", "x"},
             {"the studio suite is not reachable (http://127.0.0.1:" + port + "/m cp: "},
             studio_at("http://127.0.0.1:" + port + "/m cp")},
            {"a URL with a blank in front",
             {"image", "x"},
             {"the studio suite is not reachable ( http://127.0.0.1:" + port + "/mcp: "},
             studio_at(" http://127.0.0.1:" + port + "/mcp")},
            {"a URL that is only words",
             {"image", "x"},
             {"the studio suite is not reachable (not a url: "},
             studio_at("not a url")},
            {"a URL without a scheme, nothing listening",
             {"image", "x"},
             {"the studio suite is not reachable (127.0.0.1:" + closed + "/mcp: "},
             studio_at("127.0.0.1:" + closed + "/mcp")},
            // libcurl would guess http:// here; nothing is sent to a URL that names no scheme.
            {"a URL without a scheme, the studio listening",
             {"image", "x"},
             {"the studio suite is not reachable (127.0.0.1:" + port + "/mcp: "},
             studio_at("127.0.0.1:" + port + "/mcp")},
        },
        apps.options().env);
    // The prompt went out with the bad byte replaced, in both runs.
    std::vector<std::string> prompts;
    for (const auto& call : apps.studio.requests("tools/call")) {
        prompts.push_back(call.json()["params"]["arguments"].value("prompt", ""));
    }
    std::ranges::sort(prompts);
    EXPECT_EQ((std::vector<std::string>{"a" + k_replacement, "a" + k_replacement}), prompts);
}

namespace {

// An object of `count` members whose names are the hexadecimal numbers below `names`, in turn:
// {"0":0,"1":1,...}. With 800,000 distinct names it comes to about 8 MB.
std::string many_members(std::size_t count, std::size_t names) {
    std::string text = "{";
    text.reserve(count * 10 + 2);
    char member[32];
    for (std::size_t i = 0; i < count; ++i) {
        const int n = std::snprintf(member, sizeof member, "%s\"%zx\":%zu", i == 0 ? "" : ",",
                                    i % names, i % 10);
        text.append(member, static_cast<std::size_t>(n));
    }
    return text + "}";
}

std::string structured_reply(const std::string& structured) {
    return R"({"jsonrpc":"2.0","id":2,"result":{"content":[],"structuredContent":)" + structured +
           "}}";
}

} // namespace

// A reader that looks each member up before storing it takes minutes over objects this large;
// these bounds hold for one that does not, with room for a loaded machine.
TEST(Hostile, ObjectsOfVeryManyMembers) {
    const std::string distinct = many_members(800'000, 800'000);
    const std::string twice = many_members(800'000, 400'000);
    ASSERT_LT(structured_reply(distinct).size(), k_body_limit);
    const std::vector<std::string> args = {"image", "x", "--timeout", "60"};
    expect_server_cases({
        {"800,000 members",
         "tools/call",
         [&] { return send(json_reply(structured_reply(distinct))); },
         {"", 20},
         args,
         [](const Json& line, const FakeSuite&) {
             const Json structured = line.value("structured", Json());
             EXPECT_EQ(800'000u, structured.size());
             EXPECT_EQ(9, structured.value("c34ff", -1));
         }},
        {"800,000 members, each name twice",
         "tools/call",
         [&] { return send(json_reply(structured_reply(twice))); },
         {"", 20},
         args,
         [](const Json& line, const FakeSuite&) {
             // A repeated name keeps its first place and takes its last value.
             const Json structured = line.value("structured", Json());
             EXPECT_EQ(400'000u, structured.size());
             EXPECT_EQ("0", structured.begin().key());
             EXPECT_EQ(0, structured.value("0", -1));
             EXPECT_EQ(1, structured.value("1", -1));
             EXPECT_EQ(9, structured.value("61a7f", -1));
         }},
        {"800,000 members and a fault at the very end",
         "tools/call",
         [&] {
             std::string body = structured_reply(distinct);
             body.back() = 'x';
             return send(json_reply(body));
         },
         {"response is not JSON (parse error at line 1, column ", 20},
         args},
        {"800,000 members in an event",
         "tools/call",
         [&] { return send(sse_reply("data: " + structured_reply(distinct) + "\n\n")); },
         {"", 20},
         args,
         [](const Json& line, const FakeSuite&) {
             EXPECT_EQ(800'000u, line.value("structured", Json()).size());
         }},
    });

    // The same through a document: a timeline of 800,000 members, whole and cut short.
    const std::string closed = closed_url();
    FakeSuite editor(McpApp{.tools = {"render_video"}}.handler());
    const verbs::TempFile whole(distinct);
    const verbs::TempFile faulty(distinct.substr(0, distinct.size() - 1) + "]");
    expect_input_cases(
        {
            {"timeline of 800,000 members",
             {"compose", whole.path(), "--app", "editor", "--timeout", "60"},
             {"", 20}},
            {"timeline of 800,000 members and a fault at the very end",
             {"compose", faulty.path(), "--app", "editor"},
             {"input is not valid JSON: parse error at line 1, column ", 20}},
        },
        {{"BROVIK_SELMO_STUDIO_URL", closed}, {"BROVIK_SELMO_EDITOR_URL", editor.url()}});
    for (const auto& call : editor.requests("tools/call")) {
        EXPECT_EQ(800'000u + 4, call.json()["params"]["arguments"].size());
    }
}

// The status report lists tools with a 3-second time-out; reading a listing must fit inside it
// whatever the listing holds.
TEST(Hostile, StatusWithAToolOfAHugeSchema) {
    // Written as text: building it as a value would look every property up as it is added.
    std::string properties = "{";
    for (int i = 0; i < 150'000; ++i) {
        properties += (i == 0 ? "\"p" : ",\"p") + std::to_string(i) + R"(":{"type":"string"})";
    }
    properties += "}";
    const std::string listing =
        R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{"name":"generate_image_file",)"
        R"("inputSchema":{"type":"object","properties":)" +
        properties + "}}]}}";
    const Handler app = McpApp{.tools = {"generate_image_file"}}.handler();
    FakeSuite studio([&](const Request& request) {
        return request.method() == "tools/list" ? send(json_reply(listing)) : app(request);
    });
    RunOptions options;
    options.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()},
                   {"BROVIK_SELMO_EDITOR_URL", closed_url()}};
    const Timed run = timed_run({"status", "--json"}, options);
    EXPECT_EQ(0, run.run.status) << run.run.err;
    const Json report = parse_json(run.run.out).value_or(Json());
    EXPECT_EQ(true, report["studio"].value("up", false)) << run.run.out.substr(0, 400);
    EXPECT_LT(run.seconds, 20 * k_slowness);
}
