// The standalone stream lives as long as the call, through the built binary: opened with or
// without a session, opened again whenever it drops, however quiet it was (proxies cut idle
// streams), and given up only when the application refuses it for good.

#include "selmo_names.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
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

const std::string k_reopen_pong = R"({"jsonrpc":"2.0","id":7,"result":{}})";

std::string ping_seven_event() {
    return "data: " + to_text(Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "ping"}}) + "\n\n";
}

// A stream that stays quiet and is cut after 0.3 s, as a proxy cuts idle streams.
Script idle_then_cut() {
    return Script{.steps = {{.bytes = k_stream_head}, {.pause = 300ms}}};
}

std::vector<Request> standalone_opens(const FakeSuite& fake) {
    std::vector<Request> found;
    for (auto& request : fake.requests()) {
        if (is_get(request)) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

bool pong_posted(const std::vector<Request>& requests) {
    return std::ranges::any_of(requests, [](const Request& r) { return r.body == k_reopen_pong; });
}

} // namespace

TEST(CallListenReopen, AQuietStreamIsOpenedAgainForAsLongAsTheCallLasts) {
    // Every standalone stream is cut after 0.3 s of quiet, but the one opened `pinging_open`-th,
    // which asks a ping; the call is answered once that ping is (or after ten seconds without).
    const struct {
        const char* name;
        std::string session;
        int pinging_open;
    } k_cases[] = {
        // The client gave up after five quiet streams, the fifth about four seconds in.
        {"with a session, the seventh stream asks", "sess-1", 7},
        {"without sessions, the seventh stream asks", "", 7},
        {"without sessions, the first stream asks", "", 1},
    };
    std::vector<std::future<void>> runs;
    for (const auto& c : k_cases) {
        runs.push_back(std::async(std::launch::async, [&c] {
            SCOPED_TRACE(c.name);
            std::atomic<FakeSuite*> self{nullptr};
            std::atomic<int> opens{0};
            const McpApp app{.tools = {"generate_image_file"}, .session = c.session};
            FakeSuite studio(studio_with(
                [&](const Request& r) -> std::optional<Script> {
                    if (is_response(r)) {
                        return send(http_reply(202, "", ""));
                    }
                    if (is_get(r)) {
                        if (++opens != c.pinging_open) {
                            return idle_then_cut();
                        }
                        return Script{.steps = {{.bytes = k_stream_head + ping_seven_event()}},
                                      .hang = true};
                    }
                    if (r.method() == "tools/call") {
                        const auto until_answered = [&self] {
                            self.load()->wait_until(pong_posted, 10s);
                        };
                        return Script{.steps = {{.bytes = k_stream_head},
                                                {.bytes = sse_body({answer_to(r)}),
                                                 .before = until_answered}},
                                      .hang = true};
                    }
                    return std::nullopt;
                },
                app));
            self = &studio;
            expect_image_made(run_selmo({"image", "x", "--timeout", "60"}, studio_at(studio)));
            const auto requests = studio.requests();
            EXPECT_EQ(1, std::ranges::count_if(
                             requests, [](const Request& r) { return r.body == k_reopen_pong; }))
                << "answers to the ping";
            const auto gets = standalone_opens(studio);
            EXPECT_GE(gets.size(), static_cast<std::size_t>(c.pinging_open));
            for (const auto& get : gets) {
                EXPECT_EQ(c.session, get.header("mcp-session-id"));
                EXPECT_EQ("", get.header("last-event-id"));
            }
        }));
    }
    for (auto& run : runs) {
        run.get();
    }
}

TEST(CallListenReopen, OnlyAFinalRefusalEndsIt) {
    // Two quiet streams cut, then the third open is refused: no fourth comes in the 1.5 s the
    // call's answer waits after it.
    const struct {
        const char* name;
        std::string refusal;
    } k_cases[] = {
        {"405", k_get_not_allowed},
        {"404 with a body", http_reply(404, "text/plain", "gone")},
        {"a JSON body", http_reply(200, "application/json", "{}")},
    };
    std::vector<std::future<void>> runs;
    for (const auto& c : k_cases) {
        runs.push_back(std::async(std::launch::async, [&c] {
            SCOPED_TRACE(c.name);
            std::atomic<FakeSuite*> self{nullptr};
            std::atomic<int> opens{0};
            FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
                if (is_get(r)) {
                    return ++opens < 3 ? idle_then_cut() : send(c.refusal);
                }
                if (r.method() == "tools/call") {
                    const auto after_the_refusal = [&self] {
                        self.load()->wait_until(
                            [](const std::vector<Request>& seen) {
                                return std::ranges::count_if(seen, is_get) >= 3;
                            },
                            20s);
                    };
                    return Script{.steps = {{.bytes = k_stream_head},
                                            {.bytes = sse_body({answer_to(r)}),
                                             .pause = 1500ms,
                                             .before = after_the_refusal}},
                                  .hang = true};
                }
                return std::nullopt;
            }));
            self = &studio;
            expect_image_made(run_selmo({"image", "x", "--timeout", "60"}, studio_at(studio)));
            EXPECT_EQ(3u, standalone_opens(studio).size());
        }));
    }
    for (auto& run : runs) {
        run.get();
    }
}
