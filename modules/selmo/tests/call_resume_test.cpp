// A call whose event stream drops, through the built binary: the stream is resumed with GET and
// Last-Event-ID when an event gave an id, and the failure stands when it cannot be; a time-out
// that ends the call cancels it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call_life_fixture.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"

using namespace call_life;
using namespace std::chrono_literals;

namespace {

const std::string k_405 =
    "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string event_with_id(std::string_view id, const Json& message) {
    return "id: " + std::string(id) + "\nevent: message\ndata: " + to_text(message) + "\n\n";
}

std::vector<Request> gets_of(const FakeSuite& fake) {
    std::vector<Request> found;
    for (auto& request : fake.requests()) {
        if (is_get(request)) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

} // namespace

TEST(CallResume, ADroppedStreamIsResumedWithTheLastEventsId) {
    // `first` is the call's stream; `again[i]` answers the i-th GET, which is given the answer
    // to the call (the `id` of the tools/call request).
    const struct {
        const char* name;
        std::string first;
        bool reset;                     // the first stream ends with a connection reset
        std::vector<std::string> again; // "{answer}" stands for the answer's event
        std::vector<std::string> last_ids;
    } k_cases[] = {
        {"progress with an id, then the end",
         event_with_id("e1", progress_note(1)),
         false,
         {"{answer}"},
         {"e1"}},
        {"a priming event (an id, empty data) and a retry field",
         "id: e0\nretry: 200\ndata:\n\n",
         false,
         {"{answer}"},
         {"e0"}},
        {"a connection reset after an id",
         event_with_id("e1", progress_note(1)),
         true,
         {"{answer}"},
         {"e1"}},
        {"dropped twice, the second time after a new id",
         event_with_id("e1", progress_note(1)),
         false,
         {event_with_id("e2", progress_note(2)), "{answer}"},
         {"e1", "e2"}},
        {"a resumption refused once with 500, then made",
         event_with_id("e1", progress_note(1)),
         false,
         {http_reply(500, "text/plain", "busy"), "{answer}"},
         {"e1", "e1"}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto gets = std::make_shared<std::atomic<std::size_t>>(0);
        std::atomic<std::int64_t> call_id{0};
        FakeSuite studio(studio_with([&](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                call_id = r.json()["id"].get<std::int64_t>();
                return Script{.steps = {{k_stream_head + c.first}}, .reset = c.reset};
            }
            if (is_get(r)) {
                const std::size_t n = (*gets)++;
                const std::string& what = c.again.at(std::min(n, c.again.size() - 1));
                if (what == "{answer}") {
                    const Json answer =
                        McpApp::answer(call_id.load(),
                                       McpApp::tool_result(
                                           "done", Json{{"path", "/out/generate_image_file.bin"}}));
                    return Script{.steps = {{k_stream_head + event_with_id("e9", answer)}},
                                  .hang = true};
                }
                return send(what.starts_with("HTTP/") ? what : k_stream_head + what);
            }
            return std::nullopt;
        }));
        expect_image_made(run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio)));
        const auto got = gets_of(studio);
        ASSERT_EQ(c.last_ids.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const Request& get = got[i];
            EXPECT_EQ("GET /mcp HTTP/1.1", get.request_line);
            ASSERT_EQ(6u, get.head.size());
            EXPECT_EQ("Host: 127.0.0.1:" + std::to_string(studio.port()), get.head[0]);
            EXPECT_TRUE(get.head[1].starts_with("User-Agent: libcurl/")) << get.head[1];
            EXPECT_EQ("Accept: text/event-stream", get.head[2]);
            EXPECT_EQ("Mcp-Session-Id: sess-1", get.head[3]);
            EXPECT_EQ("Last-Event-ID: " + c.last_ids[i], get.head[4]);
            EXPECT_EQ("X-Selmo-Studio: 1", get.head[5]);
            EXPECT_EQ("", get.body);
        }
        std::vector<std::string> want = {"initialize", "notifications/initialized", "tools/call"};
        want.insert(want.end(), got.size(), "GET");
        want.push_back("DELETE");
        EXPECT_EQ(want, kinds(studio));
    }
}

TEST(CallResume, TheFirstFailureStandsWhenTheStreamCannotBeResumed) {
    const struct {
        const char* name;
        std::string first;
        std::string get_reply;
        std::size_t gets;
    } k_cases[] = {
        {"no id ever seen", sse_body({progress_note(1)}), "", 0},
        {"an empty id", "id:\n" + sse_body({progress_note(1)}), "", 0},
        {"405 on GET", event_with_id("e1", progress_note(1)), k_405, 1},
        {"every resumption ends at once", event_with_id("e1", progress_note(1)),
         k_stream_head + ": nothing\n\n", 5},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite studio(studio_with([&](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                return send(k_stream_head + c.first);
            }
            if (is_get(r)) {
                return send(c.get_reply);
            }
            return std::nullopt;
        }));
        const RunResult run = run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio));
        EXPECT_EQ("", run.out);
        EXPECT_EQ("brovik-selmo: no response with id 2\n", run.err);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(c.gets, gets_of(studio).size());
        EXPECT_EQ(0u, studio.requests("notifications/cancelled").size());
    }
}

TEST(CallResume, AnInterruptDuringAResumptionCancelsTheCall) {
    // The stream drops at once and asks for no wait; the resumed stream never answers.
    FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
        if (r.method() == "tools/call") {
            return send(k_stream_head + "retry: 0\n" + event_with_id("e1", progress_note(1)));
        }
        if (is_get(r) && !is_standalone(r)) {
            return Script{.steps = {{k_stream_head}}, .hang = true};
        }
        return std::nullopt;
    }));
    Running run({"image", "x", "--timeout", "300"}, studio_at(studio));
    ASSERT_TRUE(studio.wait_until([](const std::vector<Request>& requests) {
        return std::ranges::any_of(requests, [](const Request& r) { return is_get(r); });
    }));
    run.signal(SIGINT);
    const RunResult done = run.finish();
    EXPECT_EQ(130, done.status);
    EXPECT_EQ("brovik-selmo: cancelled\n", done.err);
    EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                        "GET", "notifications/cancelled", "DELETE"}),
              kinds(studio));
    expect_one_cancel(studio, "interrupted by the user");
}

TEST(CallResume, ATimeOutCancelsTheCall) {
    const struct {
        const char* name;
        std::function<Script(const Request&)> reply;
        std::string err_start;
    } k_cases[] = {
        {"no reply at all", [](const Request&) { return Script{.hang = true}; },
         ": Timeout was reached"},
        {"a stream that never answers",
         [](const Request&) { return Script{.steps = {{k_stream_head}}, .hang = true}; }, ""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite studio(studio_calling(c.reply));
        const RunResult done = run_selmo({"image", "x", "--timeout", "2"}, studio_at(studio));
        EXPECT_EQ(1, done.status);
        if (!c.err_start.empty()) {
            EXPECT_TRUE(done.err.starts_with("brovik-selmo: " + studio.url() + c.err_start))
                << done.err;
        } else {
            EXPECT_TRUE(done.err.starts_with("brovik-selmo: read response: Timeout was reached"))
                << done.err;
        }
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "notifications/cancelled", "DELETE"}),
                  kinds(studio));
        expect_one_cancel(studio, "timed out");
    }
}

TEST(CallResume, StatusCancelsAnEngineCheckThatTimesOut) {
    FakeSuite studio(McpApp{.tools = {"generate_image_file"}}.handler());
    const Handler plain = McpApp{.tools = {"check_ffmpeg"}}.handler();
    FakeSuite editor([&](const Request& r) {
        return r.method() == "tools/call" ? Script{.hang = true} : plain(r);
    });
    const RunResult done = run_selmo({"status", "--json"}, studio_at(studio, &editor));
    EXPECT_EQ(0, done.status) << done.err;
    EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/list",
                                        "tools/call", "notifications/cancelled", "DELETE"}),
              kinds(editor));
    const auto cancels = editor.requests("notifications/cancelled");
    ASSERT_EQ(1u, cancels.size());
    EXPECT_EQ(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3,"reason":"timed out"}})",
        cancels[0].body);
}
