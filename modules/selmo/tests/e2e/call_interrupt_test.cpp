// An interrupt during a call, through the built binary: it cancels the call under way, before the
// call or a second time it cancels nothing, and at whatever step it comes every session the run
// opened is ended.

#include "selmo_names.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "call_life_fixture.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"

using namespace call_life;

TEST(CallInterrupt, AnInterruptCancelsTheCallInFlight) {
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
        expect_one_cancel(studio, c.signal == SIGTERM ? "terminated" : "interrupted by the user");
    }
}

TEST(CallInterrupt, InterruptsThatCancelNothing) {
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
}

TEST(CallInterrupt, AnInterruptAtAnEarlyStepEndsEverySessionOpened) {
    const std::string k_not_found = http_reply(
        404, "application/json",
        R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"Session not found"},"id":null})");
    // Hangs what `hang` picks, and otherwise plays `app`.
    const auto hanging = [](std::function<bool(const Request&)> hang, McpApp app) -> Handler {
        const Handler plain = app.handler();
        return
            [hang, plain](const Request& r) { return hang(r) ? Script{.hang = true} : plain(r); };
    };
    const auto method_is = [](std::string method) {
        return [method](const Request& r) { return r.method() == method; };
    };
    // The studio loses its first session at the first tools/call; the second handshake's
    // notification hangs. Each run gets a fresh one.
    const auto forgets_then_hangs = [k_not_found]() -> Handler {
        auto sessions = std::make_shared<std::atomic<int>>(0);
        auto lost = std::make_shared<std::atomic<bool>>(false);
        return [=](const Request& r) -> Script {
            if (r.method() == "initialize") {
                ++*sessions;
            }
            McpApp app{.tools = {"generate_image_file"},
                       .session = "sess-" + std::to_string(sessions->load())};
            if (r.method() == "tools/call" && !lost->exchange(true)) {
                return send(k_not_found);
            }
            if (r.method() == "notifications/initialized" && sessions->load() == 2) {
                return Script{.hang = true};
            }
            return app.handler()(r);
        };
    };
    const struct {
        const char* name;
        std::function<Handler()> studio; // made afresh for each run
        Handler editor;
        std::vector<std::string> args;
        bool at_editor;       // the step that hangs is the editor's
        std::string wait_for; // the signal follows the `count`th request of this method
        std::size_t count;
        std::vector<std::string> studio_kinds;
        std::vector<std::string> editor_kinds;
        std::string studio_session; // of the studio's DELETE
    } k_cases[] = {
        {"during the initialized notification",
         [=] {
             return hanging(method_is("notifications/initialized"),
                            McpApp{.tools = {"generate_image_file"}});
         },
         nullptr,
         {"image", "x"},
         false,
         "notifications/initialized",
         1,
         {"initialize", "notifications/initialized", "DELETE"},
         {},
         "sess-1"},
        {"during routing's listing",
         [] { return McpApp{.tools = {"stitch_video"}}.handler(); },
         hanging(method_is("tools/list"), McpApp{.tools = {"get_audio_duration"}}),
         {"duration", "a.wav"},
         true,
         "tools/list",
         1,
         {},
         {"initialize", "notifications/initialized", "tools/list", "DELETE"},
         ""},
        {"during the new handshake after a lost session",
         forgets_then_hangs,
         nullptr,
         {"image", "x"},
         false,
         "notifications/initialized",
         2,
         {"initialize", "notifications/initialized", "tools/call", "initialize",
          "notifications/initialized", "DELETE"},
         {},
         "sess-2"},
        {"during status's engine check",
         [] { return McpApp{.tools = {"generate_image_file"}}.handler(); },
         hanging(method_is("tools/call"), McpApp{.tools = {"check_ffmpeg"}}),
         {"status"},
         true,
         "tools/call",
         1,
         {"initialize", "notifications/initialized", "tools/list", "DELETE"},
         {"initialize", "notifications/initialized", "tools/list", "tools/call",
          "notifications/cancelled", "DELETE"},
         "sess-1"},
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const auto& c : k_cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + strsignal(signal));
            FakeSuite studio(c.studio());
            std::optional<FakeSuite> editor;
            if (c.editor) {
                editor.emplace(c.editor);
            }
            const RunOptions options = studio_at(studio, editor ? &*editor : nullptr);
            std::vector<std::string> args = c.args;
            if (args[0] != "status") {
                args.insert(args.end(), {"--timeout", "300"});
            }
            Running run(args, options);
            // The step to interrupt is the one that hangs.
            const FakeSuite& watched = c.at_editor ? *editor : studio;
            ASSERT_TRUE(watched.wait_for(c.wait_for, c.count));
            run.signal(signal);
            const RunResult done = run.finish();
            EXPECT_EQ(128 + signal, done.status);
            EXPECT_EQ("brovik-selmo: cancelled\n", done.err);
            EXPECT_EQ(c.studio_kinds, kinds(studio));
            if (editor) {
                EXPECT_EQ(c.editor_kinds, kinds(*editor));
            }
            if (!c.studio_session.empty()) {
                const auto requests = without_gets(studio.requests());
                ASSERT_FALSE(requests.empty());
                EXPECT_EQ(c.studio_session, requests.back().header("mcp-session-id"));
            }
        }
    }
}

// One Ctrl-C may come twice (a terminal and a supervisor such as timeout(1) both pass it on):
// the same signal again within half a second is the same request, and the call is cancelled
// and the session ended as after one. Another signal after the first ends the run at once,
// with the first one's status.
TEST(CallInterrupt, AnInterruptRepeatedAtOnceIsOne) {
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
