// The status report's calls, through the built binary: both applications are asked at once,
// a whole tool listing gets one deadline, however it pages, and an engine check that times out
// is cancelled.

#include "selmo_names.hpp"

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

TEST(CallStatus, StatusAsksBothApplicationsAtOnce) {
    FakeSuite editor([](const Request&) { return Script{.hang = true}; });
    std::atomic<bool> editor_asked_meanwhile{false};
    FakeSuite studio([&](const Request&) {
        // Held until the editor has been asked too: one after the other, it never would be.
        editor_asked_meanwhile = editor.wait_for("initialize", 1, k_hang_limit);
        return Script{.hang = true};
    });
    RunOptions options = studio_at(studio);
    options.env[1].second = editor.url();
    const RunResult run = run_selmo({"status", "--json"}, options);
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(editor_asked_meanwhile);
}

TEST(CallStatus, StatusGivesAWholeListingOneDeadline) {
    // A listing that pages slowly and never ends: each page would fit in 3 seconds, all of them
    // never do.
    std::atomic<int> pages{0};
    FakeSuite studio(studio_with([&](const Request& r) -> std::optional<Script> {
        if (r.method() != "tools/list") {
            return std::nullopt;
        }
        const int n = ++pages;
        const Json result = {{"tools", Json::array({Json{{"name", "t" + std::to_string(n)}}})},
                             {"nextCursor", "c" + std::to_string(n)}};
        return Script{.steps = {{http_reply(200, "application/json",
                                            to_text(McpApp::answer(r.json()["id"], result))),
                                 400ms}}};
    }));
    const auto start = Clock::now();
    const RunResult run = run_selmo({"status", "--json"}, studio_at(studio));
    EXPECT_EQ(1, run.status);
    const Json report = parse_json(run.out).value_or(Json());
    EXPECT_EQ(false, report["studio"].value("up", true)) << run.out;
    EXPECT_LT(pages.load(), 15);
    EXPECT_LT(seconds_since(start), 3 + k_margin);
}

TEST(CallStatus, StatusCancelsAnEngineCheckThatTimesOut) {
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
