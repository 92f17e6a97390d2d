// The ids of the application's requests go back byte for byte whatever the message around them,
// through the built binary: in a message past 64 KiB (on the call's stream, and in a batch, where
// every item's id goes back as it came, the small ones too), and beside a member whose name holds
// a lone surrogate escape. JSON-RPC's rule has no size: the response's id is the request's.

#include "selmo_names.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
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

// Ids that a reader and a writer of JSON would give back otherwise: as 100.0, 0, 1.5, a double,
// 0.0 and U+FFFD.
const std::vector<std::string> k_odd_ids = {
    "1e2", "-0", "1.50", "18446744073709551616", "1e-400", R"("\ud800")",
};

// A ping with `id` as written, after `before` (members, each ending in a comma) and with `pad`
// bytes of padding in its params.
std::string ping_text(const std::string& id, std::size_t pad, const std::string& before = "") {
    return R"({"jsonrpc":"2.0",)" + before + R"("id":)" + id +
           R"(,"method":"ping","params":{"pad":")" + std::string(pad, 'x') + R"("}})";
}

std::string pong_text(const std::string& id) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})";
}

std::vector<std::string> responses_to_app(const FakeSuite& fake) {
    std::vector<std::string> bodies;
    for (const auto& request : fake.requests()) {
        if (is_response(request)) {
            bodies.push_back(request.body);
        }
    }
    std::ranges::sort(bodies);
    return bodies;
}

// A run in which the studio answers the call with `reply(the call's answer, a wait until the
// client has responded)`; the client's responses to the application, sorted.
std::vector<std::string>
responses_in_run(const std::function<Script(const Json&, std::function<void()>)>& reply) {
    std::atomic<FakeSuite*> self{nullptr};
    const std::function<void()> until_responded = [&self] {
        self.load()->wait_until(
            [](const std::vector<Request>& seen) { return std::ranges::any_of(seen, is_response); },
            30s);
    };
    FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
        if (r.method() == "tools/call") {
            return reply(answer_to(r), until_responded);
        }
        return std::nullopt;
    }));
    self = &studio;
    expect_image_made(run_selmo({"image", "x", "--timeout", "60"}, studio_at(studio)));
    return responses_to_app(studio);
}

} // namespace

TEST(CallIds, IdsGoBackByteForByteInMessagesOfAnySize) {
    struct Case {
        std::string name;
        std::vector<std::string> requests; // the application's, as written
        bool batch;                        // all of them and the answer in one JSON body
        bool as_event = true;              // the batch as an event, not a body
    };
    std::vector<Case> cases;
    for (const auto& id : k_odd_ids) {
        cases.push_back(
            {"id " + id + " in a message of 70 KB on the stream", {ping_text(id, 70'000)}, false});
        cases.push_back({"id " + id + " after a member named by a lone surrogate",
                         {ping_text(id, 0, R"("\udc00":1,)")},
                         false});
    }
    std::vector<std::string> batch = {ping_text(k_odd_ids[0], 70'000)};
    for (std::size_t i = 1; i < k_odd_ids.size(); ++i) {
        batch.push_back(ping_text(k_odd_ids[i], 0));
    }
    cases.push_back({"a batch of 70 KB as a JSON body", batch, true, false});
    cases.push_back({"a batch of 70 KB as an event", batch, true, true});
    std::vector<std::future<void>> runs;
    for (const auto& c : cases) {
        runs.push_back(std::async(std::launch::async, [&c] {
            SCOPED_TRACE(c.name);
            std::vector<std::string> want;
            for (const auto& request : c.requests) {
                const std::string id = request.substr(request.find(R"("id":)") + 5);
                want.push_back(pong_text(id.substr(0, id.find(",\"method\""))));
            }
            std::ranges::sort(want);
            const auto got = responses_in_run([&c](const Json& answer,
                                                   std::function<void()> until_responded) {
                if (c.batch) {
                    std::string body = "[";
                    for (const auto& request : c.requests) {
                        body += request + ",";
                    }
                    body += to_text(answer) + "]";
                    return c.as_event
                               ? Script{.steps = {{k_stream_head + "data: " + body + "\n\n"}},
                                        .hang = true}
                               : send(http_reply(200, "application/json", body));
                }
                // On the stream the answer waits for the response, whatever it says.
                return Script{.steps = {{k_stream_head + "data: " + c.requests[0] + "\n\n"},
                                        {.bytes = sse_body({answer}), .before = until_responded}},
                              .hang = true};
            });
            EXPECT_EQ(want, got);
        }));
    }
    for (auto& run : runs) {
        run.get();
    }
}
