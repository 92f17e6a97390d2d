// A call's whole life, through the built binary: the answer ends the wait however long the
// server holds the stream, every session the run opened is ended after the output, an
// interrupt cancels the call under way, and a session the application lost is started again.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "run_binary.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#ifdef SELMO_SLOW_BUILD
// Time bounds below are multiplied by this, three in a slow build, so a slow binary does not fail
// them.
constexpr double k_slowness = 3;
#else
constexpr double k_slowness = 1;
#endif

// What a successful image call prints on stdout: the answer's path and a line end.
const std::string k_path_line = "/out/generate_image_file.bin\n";

// A DELETE carries no JSON-RPC body, so it is known by its request line alone.
bool is_delete(const Request& request) { return request.request_line.starts_with("DELETE "); }

// What each request was: its JSON-RPC method, or "DELETE".
std::vector<std::string> kinds(const FakeSuite& fake) {
    std::vector<std::string> out;
    for (const auto& request : fake.requests()) {
        out.push_back(is_delete(request) ? "DELETE" : request.method());
    }
    return out;
}

// The studio as McpApp plays it, but for the requests `special` answers itself.
Handler studio_with(std::function<std::optional<Script>(const Request&)> special,
                    McpApp app = McpApp{.tools = {"generate_image_file"}}) {
    // The plain handler is built once and copied into the returned handler; `special` is asked
    // first, and a nullopt from it passes the request on to the plain application.
    const Handler plain = app.handler();
    return [special, plain](const Request& request) {
        if (auto script = special(request)) {
            return *script;
        }
        return plain(request);
    };
}

RunOptions studio_at(const FakeSuite& studio) {
    // The editor is pointed at a closed address unless a test puts a server there; env[1] is the
    // editor's entry, which some tests overwrite, so the order matters.
    RunOptions options;
    options.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()},
                   {"BROVIK_SELMO_EDITOR_URL", closed_url()}};
    return options;
}

// A reply head that starts an event stream and never says where it ends.
const std::string k_stream_head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                  "Cache-Control: no-cache\r\n\r\n";

// Carries the request's own id, as a JSON-RPC answer must, and a result whose path becomes the
// printed line.
Json answer_to(const Request& request) {
    return McpApp::answer(request.json()["id"],
                          McpApp::tool_result("done", Json{{"path", "/out/generate_image_file.bin"}}));
}

// A notification without an id, so it must not end the wait for the answer.
Json progress_note(int step) {
    return Json{{"jsonrpc", "2.0"},
                {"method", "notifications/progress"},
                {"params", Json{{"progressToken", 2}, {"progress", step}}}};
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

// Every reply hangs after its last step and keeps the stream open: only the answer itself can end
// the run before the 120 second time-out.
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
             // Progress before and after the answer, and a keepalive comment, must neither end the
             // wait early nor hold it once the answer has come.
             return Script{.steps = {{k_stream_head + sse_body({progress_note(1), answer_to(r),
                                                               progress_note(2)}) +
                                      ": keepalive\n\n"}},
                           .hang = true};
         }},
        {"the answer in two pieces, held open",
         [](const Request& r) {
             const std::string event = sse_body({answer_to(r)});
             // Split after 30 bytes, with the rest sent 200ms later, so the client must join an
             // event across reads.
             return Script{.steps = {{k_stream_head + event.substr(0, 30)},
                                     {event.substr(30), 200ms}},
                           .hang = true};
         }},
        {"the answer, its blank line ended by CR, held open",
         [](const Request& r) {
             // In an event stream a lone CR ends a line, so the second CR is the blank line that
             // ends the event.
             return Script{.steps = {{k_stream_head + "data: " + to_text(answer_to(r)) + "\r\r"}},
                           .hang = true};
         }},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite studio(studio_with([&](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                return c.reply(r);
            }
            return std::nullopt;
        }));
        const auto start = Clock::now();
        const RunResult run = run_selmo({"image", "x", "--timeout", "120"}, studio_at(studio));
        EXPECT_EQ(k_path_line, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
        // Far below the time-out the run would otherwise have waited for.
        EXPECT_LT(seconds_since(start), 30);
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "DELETE"}),
                  kinds(studio));
    }
}

TEST(CallLife, TheSessionEndsWithADeleteOnceTheOutputIsWritten) {
    // The handler runs on the fake server's side while the run is under way, so it reaches the run
    // through an atomic pointer that is set once the run has started.
    std::atomic<Running*> running{nullptr};
    std::string written_before_delete;
    FakeSuite studio(studio_with([&](const Request& r) -> std::optional<Script> {
        if (is_delete(r)) {
            // The client waits for this reply, so what it has written by now came first.
            written_before_delete = running.load()->written().out;
        }
        return std::nullopt;
    }));
    Running run({"image", "x"}, studio_at(studio));
    running = &run;
    const RunResult done = run.finish();
    EXPECT_EQ(k_path_line, done.out);
    EXPECT_EQ(0, done.status);
    EXPECT_EQ(k_path_line, written_before_delete);

    const auto requests = studio.requests();
    // Four requests: initialize, the notification, the call and the DELETE; the DELETE's head must
    // be exactly these four lines, with the session id it was given.
    ASSERT_EQ(4u, requests.size());
    const Request& end = requests.back();
    EXPECT_EQ("DELETE /mcp HTTP/1.1", end.request_line);
    ASSERT_EQ(4u, end.head.size());
    EXPECT_EQ("Host: 127.0.0.1:" + std::to_string(studio.port()), end.head[0]);
    EXPECT_TRUE(end.head[1].starts_with("User-Agent: libcurl/")) << end.head[1];
    EXPECT_EQ("Mcp-Session-Id: sess-1", end.head[2]);
    EXPECT_EQ("X-Selmo-Studio: 1", end.head[3]);
    EXPECT_EQ("", end.body);
    EXPECT_NE(end.connection, requests[2].connection);
}

TEST(CallLife, EverySessionTheRunOpenedIsEndedAndNoOther) {
    // Builds a `special` that answers only the DELETE, with `reply` and then, if `hang`, holds the
    // connection open.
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
    // Each case gives both applications and the requests each must see; an editor of nullptr
    // leaves the editor at the closed address, and its list of requests is then never checked.
    const struct {
        const char* name;
        Handler studio;
        Handler editor;
        std::vector<std::string> args;
        std::vector<std::string> studio_kinds;
        std::vector<std::string> editor_kinds;
        int status;
    } k_cases[] = {
        {"no session id given: no DELETE",
         McpApp{.tools = {"generate_image_file"}, .session = ""}.handler(), nullptr,
         {"image", "x"},
         {"initialize", "notifications/initialized", "tools/call"}, {}, 0},
        {"a failed call ends its session too",
         McpApp{.tools = {"generate_image_file"},
                .on_call = [](const std::string&, const Json&) {
                    // A tool result marked as an error, so the run fails with status 1 and still
                    // ends its session.
                    return McpApp::tool_result("no", nullptr, true);
                }}
             .handler(),
         nullptr, {"image", "x"},
         {"initialize", "notifications/initialized", "tools/call", "DELETE"}, {}, 1},
        {"a DELETE refused with 405 changes nothing",
         studio_with(answer_delete_with(k_405, false)), nullptr, {"image", "x"},
         {"initialize", "notifications/initialized", "tools/call", "DELETE"}, {}, 0},
        {"a DELETE never answered costs at most a second",
         studio_with(answer_delete_with("", true)), nullptr, {"image", "x", "--timeout", "100"},
         {"initialize", "notifications/initialized", "tools/call", "DELETE"}, {}, 0},
        {"routing: the application probed and passed over is ended too",
         McpApp{.tools = {"get_audio_duration"}}.handler(), McpApp{.tools = {"x"}}.handler(),
         {"duration", "a.wav"},
         {"initialize", "notifications/initialized", "tools/list", "tools/call", "DELETE"},
         {"initialize", "notifications/initialized", "tools/list", "DELETE"}, 0},
        {"status ends both sessions",
         McpApp{.tools = {"x"}}.handler(), McpApp{.tools = {"y"}}.handler(), {"status"},
         {"initialize", "notifications/initialized", "tools/list", "DELETE"},
         {"initialize", "notifications/initialized", "tools/list", "DELETE"}, 0},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite studio(c.studio);
        // The editor is started only when a case gives one.
        std::optional<FakeSuite> editor;
        if (c.editor) {
            editor.emplace(c.editor);
        }
        RunOptions options = studio_at(studio);
        if (editor) {
            // env[1] is the editor's address, as set in studio_at.
            options.env[1].second = editor->url();
        }
        const auto start = Clock::now();
        const RunResult run = run_selmo(c.args, options);
        EXPECT_EQ(c.status, run.status) << run.err;
        // Even a DELETE that is never answered must leave the run well inside this bound.
        EXPECT_LT(seconds_since(start), 15 * k_slowness);
        EXPECT_EQ(c.studio_kinds, kinds(studio));
        if (editor) {
            EXPECT_EQ(c.editor_kinds, kinds(*editor));
        }
    }
}

// The call's reply is a stream head only, held open, so the run is waiting on the call when the
// signal comes; 130 and 143 are 128 plus SIGINT's 2 and SIGTERM's 15.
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
        // Signalled only once the call has reached the studio, so there is a call to cancel.
        ASSERT_TRUE(studio.wait_for("tools/call"));
        run.signal(c.signal);
        const RunResult done = run.finish();
        EXPECT_EQ(c.status, done.status);
        // With --json the failure is written to stdout as JSON and stderr stays empty; without it,
        // the reverse.
        EXPECT_EQ(c.json ? "{\"ok\":false,\"error\":\"cancelled\"}\n" : "", done.out);
        EXPECT_EQ(c.json ? "" : "brovik-selmo: cancelled\n", done.err);
        // Far below the 300 second time-out, so the run ended on the signal, not on the wait.
        EXPECT_LT(seconds_since(start), 30 * k_slowness);

        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "notifications/cancelled", "DELETE"}),
                  kinds(studio));
        const auto cancels = studio.requests("notifications/cancelled");
        ASSERT_EQ(1u, cancels.size());
        // requestId 2 is the call's id: initialize took 1 and the notification has none.
        EXPECT_EQ(
            R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2,"reason":"interrupted by the user"}})",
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
        // No session id was known yet, so neither a cancellation nor a DELETE is sent.
        EXPECT_EQ(std::vector<std::string>{"initialize"}, kinds(studio));
    }
    // A second interrupt ends the run at once, whatever it was doing.
    {
        FakeSuite studio(studio_with([](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call" || r.method() == "notifications/cancelled") {
                return Script{.hang = true};
            }
            return std::nullopt;
        }));
        Running run({"image", "x", "--timeout", "300"}, studio_at(studio));
        ASSERT_TRUE(studio.wait_for("tools/call"));
        run.signal(SIGINT);
        ASSERT_TRUE(studio.wait_for("notifications/cancelled"));
        // The second SIGINT comes while the cancellation itself hangs, and ends the run with no
        // message and no DELETE.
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
        // With one second of time-out the run fails with the time-out message and still ends the
        // session, but sends no cancellation.
        const RunResult done = run_selmo({"image", "x", "--timeout", "1"}, studio_at(studio));
        EXPECT_EQ(1, done.status);
        EXPECT_TRUE(done.err.starts_with("brovik-selmo: " + studio.url() + ": Timeout was reached"))
            << done.err;
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "DELETE"}),
                  kinds(studio));
    }
}

TEST(CallLife, ALostSessionIsStartedAgainOnce) {
    const std::string k_not_found =
        http_reply(404, "application/json",
                   R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"Session not found"},"id":null})");
    // The application forgets the session before the first tools/call, `times` times.
    const auto forgets = [&](int times) {
        // The counters are shared pointers, so every copy of the returned handler counts in the
        // same place.
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto sessions = std::make_shared<std::atomic<int>>(0);
        return [=](const Request& r) -> Script {
            if (is_delete(r)) {
                return send(http_reply(200, "", ""));
            }
            if (r.method() == "initialize") {
                // Each initialize opens a new session id, sess-1 then sess-2.
                const int n = ++*sessions;
                McpApp app{.tools = {"generate_image_file"}, .session = "sess-" + std::to_string(n)};
                return app.handler()(r);
            }
            // Post-increment: with times 1, the first call sees 0 and gets the 404, and the second
            // sees 1 and is answered.
            if (r.method() == "tools/call" && (*calls)++ < times) {
                return send(k_not_found);
            }
            // Any other request is answered in the name of the latest session.
            const McpApp app{.tools = {"generate_image_file"},
                             .session = "sess-" + std::to_string(sessions->load())};
            return app.handler()(r);
        };
    };
    {
        FakeSuite studio(forgets(1));
        const RunResult run = run_selmo({"image", "x"}, studio_at(studio));
        EXPECT_EQ(k_path_line, run.out);
        // The call lost once is made again in a new session, and the run succeeds as if nothing
        // had been lost.
        EXPECT_EQ(0, run.status);
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "initialize", "notifications/initialized", "tools/call",
                                            "DELETE"}),
                  kinds(studio));
        std::vector<std::string> sessions;
        std::vector<int> ids;
        for (const auto& request : studio.requests()) {
            sessions.push_back(request.header("mcp-session-id"));
            if (!is_delete(request) && request.json().contains("id")) {
                ids.push_back(request.json()["id"].get<int>());
            }
        }
        // The initializes carry no session id; each other request carries the session then open,
        // and the DELETE ends only sess-2.
        EXPECT_EQ((std::vector<std::string>{"", "sess-1", "sess-1", "", "sess-2", "sess-2",
                                            "sess-2"}),
                  sessions);
        // Ids keep counting across the restart: initialize 1, call 2, initialize 3, call 4; the
        // notifications have none.
        EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), ids);
    }
    {
        // Lost twice: the session is started again only once, and the second 404 is reported with
        // its body.
        FakeSuite studio(forgets(2));
        const RunResult run = run_selmo({"image", "x"}, studio_at(studio));
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("brovik-selmo: HTTP 404 from " + studio.url() +
                      R"(: {"jsonrpc":"2.0","error":{"code":-32001,"message":"Session not found"},"id":null})"
                      "\n",
                  run.err);
        // Two initializes: one restart, and none after the second loss.
        EXPECT_EQ(2u, studio.requests("initialize").size());
    }
    {
        // Without a session id there was no session to lose: the 404 stands.
        FakeSuite studio([&](const Request& r) -> Script {
            if (r.method() == "tools/call") {
                return send(k_not_found);
            }
            return McpApp{.tools = {"generate_image_file"}, .session = ""}.handler()(r);
        });
        const RunResult run = run_selmo({"image", "x"}, studio_at(studio));
        EXPECT_EQ(1, run.status);
        EXPECT_TRUE(run.err.starts_with("brovik-selmo: HTTP 404 from ")) << run.err;
        // One initialize only: no restart was tried.
        EXPECT_EQ(1u, studio.requests("initialize").size());
    }
}

TEST(CallLife, StatusAsksBothApplicationsAtOnce) {
    // The editor holds every request open, so it never answers.
    FakeSuite editor([](const Request&) { return Script{.hang = true}; });
    std::atomic<bool> editor_asked_meanwhile{false};
    FakeSuite studio([&](const Request&) {
        // Held until the editor has been asked too: one after the other, it never would be.
        editor_asked_meanwhile = editor.wait_for("initialize", 1, 30s);
        return Script{.hang = true};
    });
    RunOptions options = studio_at(studio);
    // The editor's address replaces the closed one, so both applications are up and yet silent.
    options.env[1].second = editor.url();
    const RunResult run = run_selmo({"status", "--json"}, options);
    // Neither application answers, so the status run fails.
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(editor_asked_meanwhile);
}

TEST(CallLife, StatusGivesAWholeListingOneDeadline) {
    // A listing that pages slowly and never ends: each page would fit in 3 seconds, all of them
    // never do.
    std::atomic<int> pages{0};
    // Every page names a next cursor, so the listing never ends on its own.
    FakeSuite studio(studio_with([&](const Request& r) -> std::optional<Script> {
        if (r.method() != "tools/list") {
            return std::nullopt;
        }
        const int n = ++pages;
        const Json result = {{"tools", Json::array({Json{{"name", "t" + std::to_string(n)}}})},
                             {"nextCursor", "c" + std::to_string(n)}};
        // Each page's reply waits 400ms before it is sent.
        return Script{.steps = {{http_reply(200, "application/json",
                                            to_text(McpApp::answer(r.json()["id"], result))),
                                 400ms}}};
    }));
    const auto start = Clock::now();
    const RunResult run = run_selmo({"status", "--json"}, studio_at(studio));
    EXPECT_EQ(1, run.status);
    // Output that is not JSON gives an empty Json here rather than ending the test.
    const Json report = parse_json(run.out).value_or(Json());
    // The studio must be reported down; the default of true makes a missing field fail too.
    EXPECT_EQ(false, report["studio"].value("up", true)) << run.out;
    // At 400ms a page, fewer than 15 pages means paging stopped within about six seconds, which a
    // fresh deadline for each page would never do.
    EXPECT_LT(pages.load(), 15);
    EXPECT_LT(seconds_since(start), 20 * k_slowness);
}
