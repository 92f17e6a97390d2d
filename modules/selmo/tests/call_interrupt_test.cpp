// An interrupt during a call, through the built binary: it cancels the call under way, and
// before the call, a second time, or as a time-out it cancels nothing.

#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "call_life_fixture.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"

using namespace call_life;

TEST(CallLife, AnInterruptCancelsTheCallInFlight) {
    const struct {
        int signal;
        bool json;
        int status;
    } k_cases[] = {
        {SIGINT, false, 130},
        {SIGINT, true, 130},
        {SIGTERM, false, 143},
        {SIGTERM, true, 143},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.json ? " --json" : ""));
        FakeSuite studio(studio_with([](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                return Script{.steps = {{k_stream_head}}, .hang = true};
            }
            return std::nullopt;
        }));
        std::vector<std::string> args = {"image", "x", "--timeout", "300"};
        if (c.json) {
            args.emplace_back("--json");
        }
        const auto start = Clock::now();
        Running run(args, studio_at(studio));
        ASSERT_TRUE(studio.wait_for("tools/call"));
        run.signal(c.signal);
        const RunResult done = run.finish();
        EXPECT_EQ(c.status, done.status);
        EXPECT_EQ(c.json ? "{\"ok\":false,\"error\":\"cancelled\"}\n" : "", done.out);
        EXPECT_EQ(c.json ? "" : "brovik-selmo: cancelled\n", done.err);
        EXPECT_LT(seconds_since(start), well_before(300));

        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "notifications/cancelled", "DELETE"}),
                  kinds(studio));
        const auto cancels = studio.requests("notifications/cancelled");
        ASSERT_EQ(1u, cancels.size());
        const std::string reason = c.signal == SIGTERM ? "terminated" : "interrupted by the user";
        EXPECT_EQ(
            R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2,"reason":")" +
                reason + R"("}})",
            cancels[0].body);
        EXPECT_EQ("sess-1", cancels[0].header("mcp-session-id"));
        EXPECT_EQ("1", cancels[0].header("x-selmo-studio"));
    }
}

TEST(CallLife, InterruptsThatCancelNothing) {
    // Before the call is under way there is nothing to cancel: the run ends and sends nothing.
    {
        FakeSuite studio(studio_with([](const Request& r) -> std::optional<Script> {
            if (r.method() == "initialize") {
                return Script{.hang = true};
            }
            return std::nullopt;
        }));
        Running run({"image", "x", "--timeout", "300"}, studio_at(studio));
        ASSERT_TRUE(studio.wait_for("initialize"));
        run.signal(SIGINT);
        const RunResult done = run.finish();
        EXPECT_EQ(130, done.status);
        EXPECT_EQ("brovik-selmo: cancelled\n", done.err);
        EXPECT_EQ(std::vector<std::string>{"initialize"}, kinds(studio));
    }
    // A second interrupt ends the run at once, whatever it was doing. (The same signal within
    // half a second would be the first one again: see AnInterruptRepeatedAtOnceIsOne.)
    {
        FakeSuite studio(studio_with([](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call" || r.method() == "notifications/cancelled") {
                return Script{.hang = true};
            }
            return std::nullopt;
        }));
        Running run({"image", "x", "--timeout", "300"}, studio_at(studio));
        ASSERT_TRUE(studio.wait_for("tools/call"));
        const auto first = Clock::now();
        run.signal(SIGINT);
        ASSERT_TRUE(studio.wait_for("notifications/cancelled"));
        std::this_thread::sleep_until(first + std::chrono::milliseconds(600));
        run.signal(SIGINT);
        const RunResult done = run.finish();
        EXPECT_EQ(130, done.status);
        EXPECT_EQ("", done.err);
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "notifications/cancelled"}),
                  kinds(studio));
    }
    // A time-out is no interrupt: the job may outlive a short wait, and is not cancelled.
    {
        FakeSuite studio(studio_with([](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                return Script{.hang = true};
            }
            return std::nullopt;
        }));
        const RunResult done = run_selmo({"image", "x", "--timeout", "1"}, studio_at(studio));
        EXPECT_EQ(1, done.status);
        EXPECT_TRUE(done.err.starts_with("brovik-selmo: " + studio.url() + ": Timeout was reached"))
            << done.err;
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "DELETE"}),
                  kinds(studio));
    }
}

// One Ctrl-C may come twice (a terminal and a supervisor such as timeout(1) both pass it on):
// the same signal again within half a second is the same request, and the call is cancelled
// and the session ended as after one. Another signal after the first ends the run at once,
// with the first one's status.
TEST(CallLife, AnInterruptRepeatedAtOnceIsOne) {
    const struct {
        int first;
        int second;
        bool hang_cancel; // the second signal comes while the cancellation waits
        int status;
        std::vector<std::string> kinds;
    } k_cases[] = {
        {SIGINT,
         SIGINT,
         false,
         130,
         {"initialize", "notifications/initialized", "tools/call", "notifications/cancelled",
          "DELETE"}},
        {SIGTERM,
         SIGTERM,
         false,
         143,
         {"initialize", "notifications/initialized", "tools/call", "notifications/cancelled",
          "DELETE"}},
        {SIGTERM,
         SIGINT,
         true,
         143,
         {"initialize", "notifications/initialized", "tools/call", "notifications/cancelled"}},
        {SIGINT,
         SIGTERM,
         true,
         130,
         {"initialize", "notifications/initialized", "tools/call", "notifications/cancelled"}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(std::string(strsignal(c.first)) + " then " + strsignal(c.second));
        FakeSuite studio(studio_with([&c](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call" ||
                (c.hang_cancel && r.method() == "notifications/cancelled")) {
                return Script{.steps = {{k_stream_head}}, .hang = true};
            }
            return std::nullopt;
        }));
        Running run({"image", "x", "--timeout", "300"}, studio_at(studio));
        ASSERT_TRUE(studio.wait_for("tools/call"));
        run.signal(c.first);
        if (c.hang_cancel) {
            ASSERT_TRUE(studio.wait_for("notifications/cancelled"));
        }
        run.signal(c.second);
        const RunResult done = run.finish();
        EXPECT_EQ(c.status, done.status);
        EXPECT_EQ(c.hang_cancel ? "" : "brovik-selmo: cancelled\n", done.err);
        EXPECT_EQ(c.kinds, kinds(studio));
    }
}
