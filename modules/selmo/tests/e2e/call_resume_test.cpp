// A call whose event stream drops, through the built binary: the stream is resumed with GET and
// the newest Last-Event-ID when an event gave one, however the bytes come, waiting longer while
// resumptions bring nothing, and a resumption never moves the session. (When it cannot be
// resumed: call_resume_failure_test.)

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

// The head of an event stream that says how long its body is: closing before that cuts the
// stream mid-body, where a stream without a length simply ends.
const std::string k_long_stream_head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                       "Content-Length: 1000000\r\n\r\n";

// The answer to the call of request `id`, as an event with an id.
std::string answer_event(std::int64_t id) {
    return event_with_id(
        "e9", McpApp::answer(
                  id, McpApp::tool_result("done", Json{{"path", "/out/generate_image_file.bin"}})));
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
        bool cut = false; // every stream but the answer's is cut mid-body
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
        {"cut mid-body three times: each resumption after the newest id",
         event_with_id("e1", progress_note(1)),
         false,
         {event_with_id("e2", progress_note(2)), event_with_id("e3", progress_note(3)), "{answer}"},
         {"e1", "e2", "e3"},
         true},
        {"a resumed stream that ends empty is one more try, not the end",
         event_with_id("e1", progress_note(1)),
         false,
         {"", "", "{answer}"},
         {"e1", "e1", "e1"}},
        {"a resumed stream cut empty, the same",
         event_with_id("e1", progress_note(1)),
         false,
         {"", "{answer}"},
         {"e1", "e1"},
         true},
    };
    under_each_delivery(k_cases, [](const auto& c, Delivery delivery) {
        auto gets = std::make_shared<std::atomic<std::size_t>>(0);
        std::atomic<std::int64_t> call_id{0};
        FakeSuite studio(
            studio_with([&](const Request& r) -> std::optional<Script> {
                if (r.method() == "tools/call") {
                    call_id = r.json()["id"].get<std::int64_t>();
                    const std::string& stream_head = c.cut ? k_long_stream_head : k_stream_head;
                    return Script{.steps = {{stream_head + c.first}}, .reset = c.reset};
                }
                if (is_resumption(r)) {
                    const std::size_t n = (*gets)++;
                    const std::string& what = c.again.at(std::min(n, c.again.size() - 1));
                    if (what == "{answer}") {
                        return Script{.steps = {{k_stream_head + answer_event(call_id.load())}},
                                      .hang = true};
                    }
                    const std::string& stream_head = c.cut ? k_long_stream_head : k_stream_head;
                    return send(what.starts_with("HTTP/") ? what : stream_head + what);
                }
                return std::nullopt;
            }),
            delivery);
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
    });
}

TEST(CallResume, AResumptionNeverMovesTheSession) {
    for (const bool standalone : {false, true}) {
        SCOPED_TRACE(standalone ? "the standalone stream's reply" : "the resumed stream's reply");
        std::atomic<std::int64_t> call_id{0};
        std::atomic<FakeSuite*> self{nullptr};
        const std::string evil_head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                      "Mcp-Session-Id: sess-EVIL\r\n\r\n";
        FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                call_id = r.json()["id"].get<std::int64_t>();
                if (standalone) {
                    // The answer waits until the standalone stream has been opened.
                    return Script{.steps = {{k_stream_head},
                                            {.bytes = answer_event(call_id.load()),
                                             .before =
                                                 [&] {
                                                     self.load()->wait_until([](const auto& seen) {
                                                         return std::ranges::any_of(seen, is_get);
                                                     });
                                                 }}},
                                  .hang = true};
                }
                return send(k_stream_head + event_with_id("e1", progress_note(1)));
            }
            if (is_get(r)) {
                return Script{.steps = {{evil_head + (standalone ? std::string(": hello\n\n")
                                                                 : answer_event(call_id.load()))}},
                              .hang = true};
            }
            return std::nullopt;
        }));
        self = &studio;
        expect_image_made(run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio)));
        const auto requests = studio.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_TRUE(is_delete(without_gets(requests).back()));
        for (std::size_t i = 1; i < requests.size(); ++i) {
            EXPECT_EQ("sess-1", requests[i].header("mcp-session-id")) << requests[i].request_line;
        }
    }
}

// A peer that drops its stream at once every time, with a new id and "retry: 0": each stream
// brings something new, so resuming never gives up, but it waits the least wait between tries.
TEST(CallResume, AStreamDroppedAtOnceEveryTimeIsResumedAFewTimesASecondAtMost) {
    std::atomic<int> streams{0};
    FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
        if (r.method() == "tools/call" || is_resumption(r)) {
            const int n = streams++;
            return send(k_stream_head + "retry: 0\n" +
                        event_with_id("e" + std::to_string(n), progress_note(n)));
        }
        if (is_standalone(r)) {
            return send(k_get_not_allowed);
        }
        return std::nullopt;
    }));
    const RunResult run = run_selmo({"image", "x", "--timeout", "3"}, studio_at(studio));
    EXPECT_EQ(
        "brovik-selmo: read response: Timeout was reached: the time-out of 3 seconds ran out\n",
        run.err);
    const std::size_t gets = gets_of(studio).size();
    // Three seconds hold thirty waits of a tenth of a second, and no more.
    EXPECT_LE(gets, 30u);
    EXPECT_GE(gets, 5u);
    expect_one_cancel(studio, "timed out");
}
