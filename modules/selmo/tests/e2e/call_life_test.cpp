// A call's whole life, through the built binary: the answer ends the wait however long the
// server holds the stream, every session the run opened is ended after the output, and a session
// the application lost is started again once.

#include "selmo_names.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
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
using namespace std::chrono_literals;

// Each reply sends the answer and then hangs without closing the stream, so a run ends in time
// only if the client stops at the answer event instead of waiting for the stream to end. The cases
// vary where the answer sits: alone, between progress notes and a keepalive comment, split at byte
// 30 into two steps with a 200 ms pause, and closed by "\r\r", the bare-CR line ending event
// streams allow.
TEST(CallLife, TheAnswerEndsTheWaitWhenTheStreamStaysOpen) {
    const struct {
        const char* name;
        std::function<Script(const Request&)> reply;
    } k_cases[] = {
        {"the answer, then the stream held open",
         [](const Request& r) {
             return Script{.steps = {{k_stream_head + sse_body({answer_to(r)})}}, .hang = true};
         }},
        {"progress, the answer, more events, held open",
         [](const Request& r) {
             return Script{.steps = {{k_stream_head +
                                      sse_body({progress_note(1), answer_to(r), progress_note(2)}) +
                                      ": keepalive\n\n"}},
                           .hang = true};
         }},
        {"the answer in two pieces, held open",
         [](const Request& r) {
             const std::string event = sse_body({answer_to(r)});
             return Script{
                 .steps = {{k_stream_head + event.substr(0, 30)}, {event.substr(30), 200ms}},
                 .hang = true};
         }},
        {"the answer, its blank line ended by CR, held open",
         [](const Request& r) {
             return Script{.steps = {{k_stream_head + "data: " + to_text(answer_to(r)) + "\r\r"}},
                           .hang = true};
         }},
    };
    // Every case runs under every delivery at once, each with its own FakeSuite, so no run's
    // requests mix with another's.
    under_each_delivery(k_cases, [](const auto& c, Delivery delivery) {
        FakeSuite studio(studio_calling(c.reply), delivery);
        const auto start = Clock::now();
        const RunResult run = run_selmo({"image", "x", "--timeout", "120"}, studio_at(studio));
        EXPECT_EQ(k_path_line, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
        // Far below the time-out the run would otherwise have waited for.
        EXPECT_LT(seconds_since(start), well_before(120));
        // kinds leaves out the standalone GET, so only the handshake, the call and the closing
        // DELETE are checked here.
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "DELETE"}),
                  kinds(studio));
    });
}

TEST(CallLife, TheSessionEndsWithADeleteOnceTheOutputIsWritten) {
    std::atomic<Running*> running{nullptr};
    std::promise<std::string> written;
    // The handler runs on the studio's thread while the test thread is still inside Running's
    // constructor, which is why `running` is atomic and published only after construction.
    FakeSuite studio(studio_with([&](const Request& r) -> std::optional<Script> {
        if (is_delete(r)) {
            // The client waits for this reply, so what it has written by now came first. (The
            // run is known here a moment after it started, long before it gets this far.)
            const auto give_up = Clock::now() + k_hang_limit;
            // Spins until the run is published, bounded by k_hang_limit so a missing pointer gives
            // "(no run)" instead of a hang.
            while (running.load() == nullptr && Clock::now() < give_up) {
                std::this_thread::yield();
            }
            Running* run = running.load();
            // Captures the output written before this DELETE is answered; the promise is read
            // after the run, and an unset one fails the wait_for below.
            written.set_value(run != nullptr ? run->written().out : "(no run)");
        }
        return std::nullopt;
    }));
    Running run({"image", "x"}, studio_at(studio));
    running = &run;
    const RunResult done = run.finish();
    EXPECT_EQ(k_path_line, done.out);
    EXPECT_EQ(0, done.status);
    auto written_before_delete = written.get_future();
    ASSERT_EQ(std::future_status::ready, written_before_delete.wait_for(k_hang_limit));
    EXPECT_EQ(k_path_line, written_before_delete.get());

    // Without the GETs the run made exactly four requests: initialize, notifications/initialized,
    // tools/call and DELETE.
    const auto requests = without_gets(studio.requests());
    ASSERT_EQ(4u, requests.size());
    const Request& end = requests.back();
    EXPECT_EQ("DELETE /mcp HTTP/1.1", end.request_line);
    // Exactly four header lines: the DELETE carries the host, the user agent and the two session
    // headers, and nothing else such as a body length.
    ASSERT_EQ(4u, end.head.size());
    EXPECT_EQ("Host: 127.0.0.1:" + std::to_string(studio.port()), end.head[0]);
    EXPECT_TRUE(end.head[1].starts_with("User-Agent: libcurl/")) << end.head[1];
    EXPECT_EQ("Mcp-Session-Id: sess-1", end.head[2]);
    EXPECT_EQ("X-Selmo-Studio: 1", end.head[3]);
    EXPECT_EQ("", end.body);
    // The DELETE comes on a different connection from the one that carried tools/call
    // (requests[2]).
    EXPECT_NE(end.connection, requests[2].connection);
}

TEST(CallLife, EverySessionTheRunOpenedIsEndedAndNoOther) {
    // Makes a `special` that answers only DELETE, with `reply` and hanging after it when `hang` is
    // true; an empty reply with hang is a DELETE never answered.
    const auto answer_delete_with = [](std::string reply, bool hang) {
        return [reply, hang](const Request& r) -> std::optional<Script> {
            if (is_delete(r)) {
                return Script{.steps = {{reply}}, .hang = hang};
            }
            return std::nullopt;
        };
    };
    const std::string k_405 =
        "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const struct {
        const char* name;
        Handler studio;
        Handler editor;
        std::vector<std::string> args;
        std::vector<std::string> studio_kinds;
        std::vector<std::string> editor_kinds;
        // The expected exit status: 1 only where the tool result reports an error.
        int status;
    } k_cases[] = {
        {"no session id given: no DELETE",
         McpApp{.tools = {"generate_image_file"}, .session = ""}.handler(),
         nullptr,
         {"image", "x"},
         {"initialize", "notifications/initialized", "tools/call"},
         {},
         0},
        {"a failed call ends its session too",
         McpApp{.tools = {"generate_image_file"},
                .on_call = [](const std::string&,
                              const Json&) { return McpApp::tool_result("no", nullptr, true); }}
             .handler(),
         nullptr,
         {"image", "x"},
         {"initialize", "notifications/initialized", "tools/call", "DELETE"},
         {},
         1},
        {"a DELETE refused with 405 changes nothing",
         studio_with(answer_delete_with(k_405, false)),
         nullptr,
         {"image", "x"},
         {"initialize", "notifications/initialized", "tools/call", "DELETE"},
         {},
         0},
        {"a DELETE never answered costs at most a second",
         studio_with(answer_delete_with("", true)),
         nullptr,
         {"image", "x", "--timeout", "100"},
         {"initialize", "notifications/initialized", "tools/call", "DELETE"},
         {},
         0},
        {"routing: the application probed and passed over is ended too",
         McpApp{.tools = {"get_audio_duration"}}.handler(),
         McpApp{.tools = {"x"}}.handler(),
         {"duration", "a.wav"},
         {"initialize", "notifications/initialized", "tools/list", "tools/call", "DELETE"},
         {"initialize", "notifications/initialized", "tools/list", "DELETE"},
         0},
        {"status ends both sessions",
         McpApp{.tools = {"x"}}.handler(),
         McpApp{.tools = {"y"}}.handler(),
         {"status"},
         {"initialize", "notifications/initialized", "tools/list", "DELETE"},
         {"initialize", "notifications/initialized", "tools/list", "DELETE"},
         0},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite studio(c.studio);
        std::optional<FakeSuite> editor;
        if (c.editor) {
            editor.emplace(c.editor);
        }
        const RunOptions options = studio_at(studio, editor ? &*editor : nullptr);
        const auto start = Clock::now();
        const RunResult run = run_selmo(c.args, options);
        // The run's stderr is shown when the status differs, so a wrong failure explains itself.
        EXPECT_EQ(c.status, run.status) << run.err;
        // The longest wait any of these runs may make is the status listing's 3 seconds.
        EXPECT_LT(seconds_since(start), 3 + k_margin);
        EXPECT_EQ(c.studio_kinds, kinds(studio));
        if (editor) {
            EXPECT_EQ(c.editor_kinds, kinds(*editor));
        }
    }
}

TEST(CallLife, ALostSessionIsStartedAgainOnce) {
    const std::string k_not_found = http_reply(
        404, "application/json",
        R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"Session not found"},"id":null})");
    // The application forgets the session before the first tools/call, `times` times.
    const auto forgets = [&](int times) {
        // The counters live behind shared_ptr so every copy of the returned handler shares one
        // count of calls and sessions.
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto sessions = std::make_shared<std::atomic<int>>(0);
        return [=](const Request& r) -> Script {
            if (is_delete(r)) {
                return send(http_reply(200, "", ""));
            }
            if (r.method() == "initialize") {
                // Each initialize opens session "sess-n", n counting from 1, so the restarted
                // session gets a new id.
                const int n = ++*sessions;
                McpApp app{.tools = {"generate_image_file"},
                           .session = "sess-" + std::to_string(n)};
                return app.handler()(r);
            }
            // Only the first `times` calls get the 404; every later one is answered under the
            // newest session.
            if (r.method() == "tools/call" && (*calls)++ < times) {
                return send(k_not_found);
            }
            const McpApp app{.tools = {"generate_image_file"},
                             .session = "sess-" + std::to_string(sessions->load())};
            return app.handler()(r);
        };
    };
    {
        FakeSuite studio(forgets(1));
        const RunResult run = run_selmo({"image", "x"}, studio_at(studio));
        EXPECT_EQ(k_path_line, run.out);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "initialize", "notifications/initialized", "tools/call",
                                            "DELETE"}),
                  kinds(studio));
        std::vector<std::string> sessions;
        std::vector<int> ids;
        for (const auto& request : without_gets(studio.requests())) {
            sessions.push_back(request.header("mcp-session-id"));
            // DELETE is skipped because it has no JSON body; notifications have no id and add
            // nothing.
            if (!is_delete(request) && request.json().contains("id")) {
                ids.push_back(request.json()["id"].get<int>());
            }
        }
        // An initialize carries no session header; everything after it carries the id that
        // initialize handed out, the DELETE included, so only sess-2 is ended.
        EXPECT_EQ(
            (std::vector<std::string>{"", "sess-1", "sess-1", "", "sess-2", "sess-2", "sess-2"}),
            sessions);
        // Ids keep counting across the restart: initialize 1, the lost call 2, the second
        // initialize 3, the repeated call 4.
        EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), ids);
    }
    {
        // With two losses the restart happens once: the second 404 is reported as the error, with
        // the application's URL and body, and exit status 1.
        FakeSuite studio(forgets(2));
        const RunResult run = run_selmo({"image", "x"}, studio_at(studio));
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(
            "brovik-selmo: HTTP 404 from " + studio.url() +
                R"(: {"jsonrpc":"2.0","error":{"code":-32001,"message":"Session not found"},"id":null})"
                "\n",
            run.err);
        // Two handshakes, not three: a session is started again at most once per run.
        EXPECT_EQ(2u, studio.requests("initialize").size());
    }
    {
        // Without a session id there was no session to lose: the 404 stands.
        FakeSuite studio([&](const Request& r) -> Script {
            if (r.method() == "tools/call") {
                return send(k_not_found);
            }
            // An empty session id means the client has no session to restart, so one initialize is
            // all it sends.
            return McpApp{.tools = {"generate_image_file"}, .session = ""}.handler()(r);
        });
        const RunResult run = run_selmo({"image", "x"}, studio_at(studio));
        EXPECT_EQ(1, run.status);
        EXPECT_TRUE(run.err.starts_with("brovik-selmo: HTTP 404 from ")) << run.err;
        EXPECT_EQ(1u, studio.requests("initialize").size());
    }
}

TEST(CallLife, RoutingsListingIsBoundByTheTimeOut) {
    // Both applications hand out a new page every second and a half, without end.
    const auto paginating = [](const std::string& name) {
        // The page counter is shared by every copy of the handler, so each tools/list gets a new
        // cursor ("c1", "c2", …) and the listing never ends.
        auto pages = std::make_shared<std::atomic<int>>(0);
        const Handler plain = McpApp{.tools = {"stitch_video"}, .session = name}.handler();
        return [pages, plain](const Request& r) -> Script {
            if (r.method() != "tools/list") {
                return plain(r);
            }
            // An empty tool list with a nextCursor, so the client must ask for the next page to
            // finish the listing.
            const Json result{{"tools", Json::array()},
                              {"nextCursor", "c" + std::to_string(++*pages)}};
            // The 1500 ms pause in the page's step is what makes a page take a second and a half,
            // under the run's two-second time-out.
            return Script{
                .steps = {{.bytes = http_reply(200, "application/json",
                                               to_text(McpApp::answer(r.json()["id"], result))),
                           .pause = 1500ms}}};
        };
    };
    FakeSuite studio(paginating("s"));
    FakeSuite editor(paginating("e"));
    RunOptions options = studio_at(studio, &editor);
    // Only stops a run that hangs; the page counts below say what is checked.
    options.limit = std::chrono::minutes(5);
    const RunResult run = run_selmo({"stitch", "a.png", "--timeout", "2"}, options);
    // 128 + SIGKILL is the status a run killed by signal 9 would show; any other status means it
    // stopped before the five-minute limit killed it.
    EXPECT_NE(128 + SIGKILL, run.status);
    for (const FakeSuite* fake : {&studio, &editor}) {
        // Two seconds hold the first page and the start of the second, never a third.
        EXPECT_LE(fake->requests("tools/list").size(), 2u);
        EXPECT_GE(fake->requests("tools/list").size(), 1u);
    }
}
