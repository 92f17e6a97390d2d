// How soon the application's requests are answered, through the built binary, piped and on a
// terminal: the answer goes out in the loop turn that read the request, wherever it came (the
// call's event stream, the standalone stream, a JSON body), so it takes about as long as the
// client takes to send its next request after a reply. That plain exchange is measured in the same
// runs and the ratio bounded generously: a busy machine stretches both alike, while a wait for the
// loop's next wake-up (a second piped, a tenth of one with the live line) does not pass.

#include "selmo_names.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call_life_fixture.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"
#include "terminal_run.hpp"
#include "timing.hpp"

using namespace call_life;
using namespace std::chrono_literals;

namespace {

// How many times the plain exchange an answer may take: a missed wake-up costs a hundred times
// as much or more, the noise of a busy machine a few times.
constexpr double k_answer_ratio = 30;
// Three pings, the middle answer held to the bound: one stall of a busy machine does not count.
constexpr int k_pings = 3;

enum class Place { call_stream, standalone, json_body };

Json ping_of(int n) {
    return Json{{"jsonrpc", "2.0"}, {"id", 100 + n}, {"method", "ping"}};
}

std::string pong_of(int n) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(100 + n) + R"(,"result":{}})";
}

// When the studio sent the initialize reply, and each ping.
struct Sent {
    std::mutex mutex;
    Clock::time_point initialize{};
    std::array<Clock::time_point, k_pings> pings{};
};

// A step's `before`: waits for `wait` (when given), then notes the time in `at`, just before the
// step's bytes go.
std::function<void()> then_clock(std::function<void()> wait, Sent& sent, Clock::time_point& at) {
    return [wait, &sent, &at] {
        if (wait) {
            wait();
        }
        std::lock_guard lock(sent.mutex);
        at = Clock::now();
    };
}

// The studio for one place. On a stream the pings go one at a time, each 0.3 s after the call
// went out or the ping before was answered, when the client has nothing else to do (a transfer
// ending nearby would wake it by chance); in a JSON body all at once, beside the answer. The call
// is answered once every ping is.
Handler pinging_studio(Place place, Sent& sent, const std::atomic<FakeSuite*>& self) {
    const auto answered = [&self](int n) -> std::function<void()> {
        return [&self, n] {
            self.load()->wait_until(
                [n](const std::vector<Request>& seen) {
                    return std::ranges::any_of(
                        seen, [n](const Request& r) { return r.body == pong_of(n); });
                },
                30s);
        };
    };
    const auto pinging = [&sent, &self, answered] {
        std::vector<Step> steps = {
            {.bytes = k_stream_head},
            {.pause = 300ms, .before = [&self] { self.load()->wait_for("tools/call"); }}};
        for (int n = 0; n < k_pings; ++n) {
            if (n > 0) {
                steps.push_back({.pause = 300ms, .before = answered(n - 1)});
            }
            steps.push_back(
                {.bytes = "data: " + to_text(ping_of(n)) + "\n\n",
                 .before = then_clock(nullptr, sent, sent.pings[static_cast<std::size_t>(n)])});
        }
        return steps;
    };
    const Handler plain = McpApp{.tools = {"generate_image_file"}}.handler();
    return [=, &sent](const Request& r) -> Script {
        if (is_response(r)) {
            return send(http_reply(202, "", ""));
        }
        if (r.method() == "initialize") {
            Script script = plain(r);
            script.steps.front().before = then_clock(nullptr, sent, sent.initialize);
            return script;
        }
        if (is_standalone(r)) {
            return place == Place::standalone ? Script{.steps = pinging(), .hang = true}
                                              : send(k_get_not_allowed);
        }
        if (r.method() != "tools/call") {
            return plain(r);
        }
        const Step answer{.bytes = sse_body({answer_to(r)}), .before = answered(k_pings - 1)};
        if (place == Place::call_stream) {
            std::vector<Step> steps = pinging();
            steps.push_back(answer);
            return Script{.steps = std::move(steps), .hang = true};
        }
        if (place == Place::standalone) {
            return Script{.steps = {{.bytes = k_stream_head}, answer}, .hang = true};
        }
        Json batch = Json::array();
        for (int n = 0; n < k_pings; ++n) {
            batch.push_back(ping_of(n));
        }
        batch.push_back(answer_to(r));
        Script script = send(http_reply(200, "application/json", to_text(batch)));
        script.steps.front().before = [&sent] {
            std::lock_guard lock(sent.mutex);
            sent.pings.fill(Clock::now());
        };
        return script;
    };
}

// One run's plain exchange (the initialize reply sent to the next request in) and how long each
// ping took to be answered, in seconds; -1 for one never answered.
struct Measured {
    double plain = 0;
    std::vector<double> answers;
};

Measured measure(Place place, bool terminal) {
    Sent sent;
    std::atomic<FakeSuite*> self{nullptr};
    FakeSuite studio(pinging_studio(place, sent, self));
    self = &studio;
    const RunOptions options = studio_at(studio);
    if (terminal) {
        const TerminalRun run =
            run_on_terminal({"image", "x", "--timeout", "60"}, {.env = options.env});
        EXPECT_EQ(0, run.status) << run.bytes;
    } else {
        expect_image_made(run_selmo({"image", "x", "--timeout", "60"}, options));
    }
    const auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    Measured measured;
    std::lock_guard lock(sent.mutex);
    const auto initialized = studio.requests("notifications/initialized");
    measured.plain = initialized.empty() ? -1 : seconds(sent.initialize, initialized[0].arrived);
    for (int n = 0; n < k_pings; ++n) {
        const auto requests = studio.requests();
        const auto pong =
            std::ranges::find_if(requests, [n](const Request& r) { return r.body == pong_of(n); });
        measured.answers.push_back(
            pong == requests.end()
                ? -1
                : seconds(sent.pings[static_cast<std::size_t>(n)], pong->arrived));
    }
    return measured;
}

} // namespace

TEST(CallLatency, AnAnswerGoesOutInTheTurnThatReadTheRequest) {
    const struct {
        const char* name;
        Place place;
        bool terminal;
    } k_cases[] = {
        {"the call's stream, piped", Place::call_stream, false},
        {"the standalone stream, piped", Place::standalone, false},
        {"a JSON body, piped", Place::json_body, false},
        {"the call's stream, on a terminal", Place::call_stream, true},
        {"the standalone stream, on a terminal", Place::standalone, true},
        {"a JSON body, on a terminal", Place::json_body, true},
    };
    // One run at a time: each measures what the others would disturb.
    std::vector<Measured> runs;
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        runs.push_back(measure(c.place, c.terminal));
        EXPECT_GT(runs.back().plain, 0);
    }
    // The slowest plain exchange of all the runs is the yardstick.
    double plain = 0;
    for (const auto& run : runs) {
        plain = std::max(plain, run.plain);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(k_cases[i].name);
        std::vector<double> answers = runs[i].answers;
        std::ranges::sort(answers);
        ASSERT_GE(answers.front(), 0) << "a ping was never answered";
        std::string all;
        for (const double answer : runs[i].answers) {
            all += " " + std::to_string(answer);
        }
        EXPECT_LE(answers[answers.size() / 2], k_answer_ratio * plain)
            << "the answers took" << all << " s; the plain exchange at most " << plain << " s";
    }
}
