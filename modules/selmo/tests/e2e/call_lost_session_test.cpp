// A session the application lost while a call was under way, through the built binary: the 404
// that says so may come without the body it declares. The call is then built anew on a new
// session, with a new id and a time-out of its own, whichever of the client and libcurl sees the
// first exchange's deadline first.

#include "selmo_names.hpp"

#include <atomic>
#include <csignal>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call_life_fixture.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"

using namespace call_life;

namespace {

// How many runs, and how many of them at once. Which of the client's loop and libcurl sees the
// first exchange's deadline first is a race, which went the wrong way in 1 run of 60 on a quiet
// machine and 2 of 50 on a loaded one (here 2 to 4 runs of 36); runs side by side load the machine
// and so make it likelier. The sanitized build, slower, loses it in about half its runs.
#ifdef SELMO_SLOW_BUILD
constexpr int k_lost_session_runs = 18;
constexpr int k_lost_session_at_once = 18;
#else
constexpr int k_lost_session_runs = 72;
constexpr int k_lost_session_at_once = 36;
#endif

// An application that forgets each session at the first tools/call on it: the 404's head declares
// a body that never comes. With `again`, the call on the new session gets the same; otherwise it
// is answered.
Handler forgetting_studio(bool again) {
    auto sessions = std::make_shared<std::atomic<int>>(0);
    return [sessions, again](const Request& r) -> Script {
        if (r.method() == "initialize") {
            return McpApp{.tools = {"generate_image_file"},
                          .session = "sess-" + std::to_string(++*sessions)}
                .handler()(r);
        }
        if (r.method() == "tools/call" && (again || r.header("mcp-session-id") == "sess-1")) {
            return Script{.steps = {{head(404, 90, {"Content-Type: application/json"}) + "{"}},
                          .hang = true};
        }
        return McpApp{.tools = {"generate_image_file"},
                      .session = "sess-" + std::to_string(sessions->load())}
            .handler()(r);
    };
}

} // namespace

TEST(CallLostSession, A404WhoseBodyNeverComesStartsTheSessionAgain) {
    // In one run the call meets the same on the new session, and fails after its own time-out;
    // in the others the call on the new session is answered.
    const auto one_run = [](bool again) {
        SCOPED_TRACE(again ? "the call on the new session meets the same"
                           : "the call on the new session is answered");
        FakeSuite studio(forgetting_studio(again));
        const RunResult run = run_selmo({"image", "x", "--timeout", "2"}, studio_at(studio));
        ASSERT_NE(128 + SIGABRT, run.status) << run.err;
        // Each exchange had a time-out of its own: the first ran out, then the call went again on
        // a new session, with a new id, built as the first was.
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "initialize", "notifications/initialized", "tools/call",
                                            "DELETE"}),
                  kinds(studio));
        const auto calls = studio.requests("tools/call");
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ("sess-1", calls[0].header("mcp-session-id"));
        EXPECT_EQ("sess-2", calls[1].header("mcp-session-id"));
        std::string first = calls[0].body;
        const auto id = first.find(R"("id":2,)");
        ASSERT_NE(std::string::npos, id) << first;
        first.replace(id, 7, R"("id":4,)");
        EXPECT_EQ(first, calls[1].body);
        if (!again) {
            expect_image_made(run);
            return;
        }
        EXPECT_EQ("", run.out);
        EXPECT_EQ(1, run.status);
        EXPECT_TRUE(run.err.starts_with("brovik-selmo: ")) << run.err;
        EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
    };
    auto failing = std::async(std::launch::async, one_run, true);
    for (int first = 0; first < k_lost_session_runs; first += k_lost_session_at_once) {
        std::vector<std::future<void>> runs;
        for (int i = first; i < first + k_lost_session_at_once; ++i) {
            runs.push_back(std::async(std::launch::async, one_run, false));
        }
        for (auto& run : runs) {
            run.get();
        }
    }
    failing.get();
}
