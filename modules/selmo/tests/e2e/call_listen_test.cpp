// The standalone stream, through the built binary: a call opens it on the session before its
// request goes out, so that what the application asks there at the start of the work is
// answered, however the bytes come; it is opened again when it drops during the call (with
// Last-Event-ID when it carried ids), and left alone when the application will not have it.

#include "selmo_names.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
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

Json asked_by_app(const Json& id, std::string_view method) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", Json::object()}};
}

std::string standalone_event(const Json& message, std::string_view id = "") {
    return (id.empty() ? std::string() : "id: " + std::string(id) + "\n") +
           "event: message\ndata: " + to_text(message) + "\n\n";
}

const std::string k_pong_seven = R"({"jsonrpc":"2.0","id":7,"result":{}})";
const std::string k_roots_refused =
    R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found"}})";

bool was_posted(const std::vector<Request>& requests, const std::string& body) {
    return std::ranges::any_of(requests, [&](const Request& r) { return r.body == body; });
}

// The call's stream never drops in these tests: every GET is the standalone stream's.
std::vector<Request> standalone_gets(const FakeSuite& fake) {
    std::vector<Request> found;
    for (auto& request : fake.requests()) {
        if (is_get(request)) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

} // namespace

// An application on the official SDK sends what a tool asks on the standalone stream, and drops
// it when no such stream is open. Here it asks 0.1 s into the call, and answers the call only
// once its requests are answered; the stream was opened before the call went out.
TEST(CallListen, TheStandaloneStreamIsOpenBeforeTheWorkStarts) {
    const struct {
        const char* name;
        std::vector<Json> asks;
        std::vector<std::string> responses;
    } k_cases[] = {
        {"a ping", {asked_by_app(7, "ping")}, {k_pong_seven}},
        {"a request the client does not serve", {asked_by_app(8, "roots/list")}, {k_roots_refused}},
        {"both",
         {asked_by_app(7, "ping"), asked_by_app(8, "roots/list")},
         {k_pong_seven, k_roots_refused}},
    };
    under_each_delivery(k_cases, [](const auto& c, Delivery delivery) {
        std::atomic<FakeSuite*> self{nullptr};
        FakeSuite studio(
            talking_studio([&](const Request& r) -> std::optional<Script> {
                if (is_standalone(r)) {
                    std::string asks;
                    for (const auto& message : c.asks) {
                        asks += standalone_event(message);
                    }
                    const auto once_called = [&] { self.load()->wait_for("tools/call"); };
                    return Script{.steps = {{k_stream_head},
                                            {.bytes = asks, .pause = 100ms, .before = once_called}},
                                  .hang = true};
                }
                if (r.method() == "tools/call") {
                    const auto until_answered = [&] {
                        self.load()->wait_until([&](const std::vector<Request>& requests) {
                            return std::ranges::all_of(c.responses, [&](const auto& body) {
                                return was_posted(requests, body);
                            });
                        });
                    };
                    return Script{
                        .steps = {{k_stream_head},
                                  {.bytes = sse_body({answer_to(r)}), .before = until_answered}},
                        .hang = true};
                }
                return std::nullopt;
            }),
            delivery);
        self = &studio;
        expect_image_made(run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio)));
        const auto requests = studio.requests();
        for (const auto& body : c.responses) {
            EXPECT_TRUE(was_posted(requests, body)) << body;
        }
        const auto gets = standalone_gets(studio);
        ASSERT_EQ(1u, gets.size());
        const Request& get = gets[0];
        EXPECT_EQ("GET /mcp HTTP/1.1", get.request_line);
        ASSERT_EQ(5u, get.head.size());
        EXPECT_EQ("Host: 127.0.0.1:" + std::to_string(studio.port()), get.head[0]);
        EXPECT_TRUE(get.head[1].starts_with("User-Agent: libcurl/")) << get.head[1];
        EXPECT_EQ("Accept: text/event-stream", get.head[2]);
        EXPECT_EQ("Mcp-Session-Id: sess-1", get.head[3]);
        EXPECT_EQ("X-Selmo-Studio: 1", get.head[4]);
        EXPECT_EQ("", get.body);
        // Opened before the call went out: its connection came first.
        const auto call = std::ranges::find_if(
            requests, [](const Request& r) { return r.method() == "tools/call"; });
        ASSERT_NE(requests.end(), call);
        EXPECT_LT(get.connection, call->connection);
    });
}

TEST(CallListen, ADroppedStandaloneStreamIsOpenedAgain) {
    const struct {
        const char* name;
        std::string first; // what the first standalone stream carries before it drops
        bool reset;
        std::string last_event_id; // what the second must carry
    } k_cases[] = {
        {"after an event with an id", standalone_event(progress_note(1), "s-1"), false, "s-1"},
        {"cut by a reset after two ids",
         standalone_event(progress_note(1), "s-1") + standalone_event(progress_note(2), "s-2"),
         true, "s-2"},
        {"without ids", standalone_event(progress_note(1)), false, ""},
        {"empty, at once", "", false, ""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        std::atomic<FakeSuite*> self{nullptr};
        std::atomic<int> gets{0};
        FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
            if (is_get(r)) {
                if (gets++ == 0) {
                    return Script{.steps = {{k_stream_head + c.first}}, .reset = c.reset};
                }
                // The second stream asks its question, and stays open.
                return Script{
                    .steps = {{k_stream_head + standalone_event(asked_by_app(7, "ping"))}},
                    .hang = true};
            }
            if (r.method() == "tools/call") {
                return Script{.steps = {{k_stream_head},
                                        {.bytes = sse_body({answer_to(r)}),
                                         .before =
                                             [&] {
                                                 self.load()->wait_until(
                                                     [](const std::vector<Request>& requests) {
                                                         return was_posted(requests, k_pong_seven);
                                                     });
                                             }}},
                              .hang = true};
            }
            return std::nullopt;
        }));
        self = &studio;
        expect_image_made(run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio)));
        const auto got = standalone_gets(studio);
        ASSERT_EQ(2u, got.size());
        EXPECT_EQ("", got[0].header("last-event-id"));
        EXPECT_EQ(c.last_event_id, got[1].header("last-event-id"));
        EXPECT_EQ("sess-1", got[1].header("mcp-session-id"));
    }
}

TEST(CallListen, TheStandaloneStreamIsLeftAloneWhenItCannotBeHad) {
    const struct {
        const char* name;
        std::string get_reply;
    } k_cases[] = {
        {"405", "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n"},
        {"500 with a body", http_reply(500, "text/plain", "no")},
        {"a JSON body", http_reply(200, "application/json", "{}")},
        {"a reset before any reply", ""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        std::atomic<FakeSuite*> self{nullptr};
        // The answer waits for the GET, then leaves time for a second try that must not come.
        FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                return Script{.steps = {{k_stream_head},
                                        {.bytes = sse_body({answer_to(r)}),
                                         .pause = 1500ms,
                                         .before =
                                             [&] {
                                                 self.load()->wait_until([](const auto& requests) {
                                                     return std::ranges::any_of(requests, is_get);
                                                 });
                                             }}},
                              .hang = true};
            }
            if (is_get(r)) {
                return c.get_reply.empty() ? Script{.reset = true} : send(c.get_reply);
            }
            return std::nullopt;
        }));
        self = &studio;
        expect_image_made(run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio)));
        EXPECT_EQ(1u, standalone_gets(studio).size());
    }
}

TEST(CallListen, OnlyACallOpensIt) {
    // A listing alone (routing's probe, status) asks nothing that takes long.
    FakeSuite studio(McpApp{.tools = {"x"}}.handler());
    FakeSuite editor(McpApp{.tools = {"y"}}.handler());
    const RunResult run = run_selmo({"status"}, studio_at(studio, &editor));
    EXPECT_EQ(0, run.status) << run.err;
    for (const FakeSuite* fake : {&studio, &editor}) {
        EXPECT_TRUE(std::ranges::none_of(fake->requests(), is_get));
    }
}
