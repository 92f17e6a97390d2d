// A call whose event stream drops, through the built binary: the stream is resumed with GET and
// the newest Last-Event-ID when an event gave one, waiting longer while resumptions bring nothing;
// when it cannot be resumed the message says why; a resumption never moves the session; a
// time-out or a failure that ends the call cancels it.

#include "selmo_names.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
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

// A reply that refuses a GET with an empty body. It is sent as a whole reply, as a resumption's
// answer or as the standalone stream's.
const std::string k_405 =
    "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Builds one event-stream event with an id, the type "message" and the message's JSON as data,
// ended by a blank line. For example, id "e1" gives "id: e1\nevent: message\ndata: {...}\n\n". The
// event-stream format drops only the one space after "id:", so an id passed as " e1" arrives with
// its leading blank.
std::string event_with_id(std::string_view id, const Json& message) {
    return "id: " + std::string(id) + "\nevent: message\ndata: " + to_text(message) + "\n\n";
}

// The head of an event stream that says how long its body is: closing before that cuts the
// stream mid-body, where a stream without a length simply ends.
const std::string k_long_stream_head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                       "Content-Length: 1000000\r\n\r\n";

// The answer to the call of request `id`, as an event with an id.
std::string answer_event(std::int64_t id) {
    // The answer always comes with the id "e9", so the answers never feed a Last-Event-ID that a
    // case checks. Its result names the file that the image verb reports.
    return event_with_id(
        "e9", McpApp::answer(
                  id, McpApp::tool_result("done", Json{{"path", "/out/generate_image_file.bin"}})));
}

// The GETs that resumed a stream.
std::vector<Request> gets_of(const FakeSuite& fake) {
    // Keeps only the requests that is_resumption picks out, in the order that fake.requests()
    // lists them, so index i is the i-th resumption.
    std::vector<Request> found;
    for (auto& request : fake.requests()) {
        if (is_resumption(request)) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

} // namespace

// For each case, the call's stream ends or is cut, and the test checks every resuming GET's exact
// head, mainly its Last-Event-ID. It then checks that the call still succeeds, with the requests
// in the expected order.
TEST(CallResume, ADroppedStreamIsResumedWithTheLastEventsId) {
    // `first` is the call's stream; `again[i]` answers the i-th GET, which is given the answer
    // to the call (the `id` of the tools/call request).
    const struct {
        const char* name;
        std::string first;
        bool reset;                     // the first stream ends with a connection reset
        std::vector<std::string> again; // "{answer}" stands for the answer's event
        // The Last-Event-ID that each GET must carry, in order; its size is the number of GETs
        // expected. A GET refused with 500, or a stream that ends empty, brings no new id, so the
        // next GET repeats the last one.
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
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Counts the resuming GETs, so that the n-th one is given again[n].
        auto gets = std::make_shared<std::atomic<std::size_t>>(0);
        // The answer must carry the tools/call request's id, which is only known once that request
        // arrives; it is atomic because a later GET reads it.
        std::atomic<std::int64_t> call_id{0};
        FakeSuite studio(studio_with([&](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                call_id = r.json()["id"].get<std::int64_t>();
                // With `cut`, the head promises a long body, so closing after `first` drops the
                // stream mid-body instead of ending it.
                const std::string& stream_head = c.cut ? k_long_stream_head : k_stream_head;
                return Script{.steps = {{stream_head + c.first}}, .reset = c.reset};
            }
            if (is_resumption(r)) {
                const std::size_t n = (*gets)++;
                // A GET past the last entry gets the last entry again: with again = {"",
                // "{answer}"}, GETs 1, 2 and onward all get the answer.
                const std::string& what = c.again.at(std::min(n, c.again.size() - 1));
                if (what == "{answer}") {
                    // The answer's stream stays open, so the call must end on the answer itself,
                    // not on the stream's end.
                    return Script{.steps = {{k_stream_head + answer_event(call_id.load())}},
                                  .hang = true};
                }
                const std::string& stream_head = c.cut ? k_long_stream_head : k_stream_head;
                // An entry that is a whole HTTP reply, such as the 500, is sent as it is; any
                // other entry is a stream body behind the stream head.
                return send(what.starts_with("HTTP/") ? what : stream_head + what);
            }
            return std::nullopt;
        }));
        // A time-out of 300 seconds leaves every case time to finish by resuming, never by timing
        // out.
        expect_image_made(run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio)));
        const auto got = gets_of(studio);
        ASSERT_EQ(c.last_ids.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const Request& get = got[i];
            EXPECT_EQ("GET /mcp HTTP/1.1", get.request_line);
            // The head is exactly these six lines in this order, and a GET sends no body.
            ASSERT_EQ(6u, get.head.size());
            EXPECT_EQ("Host: 127.0.0.1:" + std::to_string(studio.port()), get.head[0]);
            // Only the User-Agent's start is checked, since the rest varies with the libcurl
            // build.
            EXPECT_TRUE(get.head[1].starts_with("User-Agent: libcurl/")) << get.head[1];
            EXPECT_EQ("Accept: text/event-stream", get.head[2]);
            EXPECT_EQ("Mcp-Session-Id: sess-1", get.head[3]);
            EXPECT_EQ("Last-Event-ID: " + c.last_ids[i], get.head[4]);
            EXPECT_EQ("X-Selmo-Studio: 1", get.head[5]);
            EXPECT_EQ("", get.body);
        }
        // After the call come one GET per resumption and then the DELETE that ends the session. A
        // call that succeeds sends no notifications/cancelled.
        std::vector<std::string> want = {"initialize", "notifications/initialized", "tools/call"};
        want.insert(want.end(), got.size(), "GET");
        want.push_back("DELETE");
        EXPECT_EQ(want, kinds(studio));
    }
}

// For each case, resuming is impossible or keeps failing. The binary must fail with a message that
// says why, make the expected number of GETs and send one cancellation.
TEST(CallResume, AStreamThatCannotBeResumedEndsTheCallAndCancelsIt) {
    const struct {
        const char* name;
        std::string first;
        std::string get_reply;
        // How many resuming GETs the case expects: 0 when there is no id to send back, 1 when the
        // refusal is final, and 5 when the tries give out.
        std::size_t gets;
        std::string err; // "{url}" stands for the studio's URL
    } k_cases[] = {
        {"no id ever seen", sse_body({progress_note(1)}), "", 0,
         "brovik-selmo: no response with id 2\n"},
        {"an empty id", "id:\n" + sse_body({progress_note(1)}), "", 0,
         "brovik-selmo: no response with id 2\n"},
        {"405 on GET", event_with_id("e1", progress_note(1)), k_405, 1,
         "brovik-selmo: no response with id 2 (the event stream was cut and resuming it failed: "
         "HTTP 405 from {url}: )\n"},
        {"every resumption ends at once", event_with_id("e1", progress_note(1)),
         k_stream_head + ": nothing\n\n", 5,
         "brovik-selmo: no response with id 2 (the event stream was cut and resuming it failed: 5 "
         "resumed streams ended without it)\n"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                return send(k_stream_head + c.first);
            }
            if (is_resumption(r)) {
                return send(c.get_reply);
            }
            return std::nullopt;
        }));
        const RunResult run = run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio));
        std::string err = c.err;
        // The URL is only known once the fake runs; 5 is the length of "{url}".
        if (const auto at = err.find("{url}"); at != std::string::npos) {
            err.replace(at, 5, studio.url());
        }
        EXPECT_EQ("", run.out);
        EXPECT_EQ(err, run.err);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(c.gets, gets_of(studio).size());
        // The job may go on at the application: it is told to stop, with what went wrong.
        const std::string prefix = "brovik-selmo: ";
        // The cancellation's reason is the message without "brovik-selmo: " and the final newline.
        // For example, "brovik-selmo: no response with id 2\n" gives "no response with id 2".
        expect_one_cancel(studio, err.substr(prefix.size(), err.size() - prefix.size() - 1));
    }
}

// A SIGINT that arrives while a resumed stream hangs must end the run as cancelled, and the
// application must be told so.
TEST(CallResume, AnInterruptDuringAResumptionCancelsTheCall) {
    // The stream drops at once and asks for no wait; the resumed stream never answers.
    FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
        if (r.method() == "tools/call") {
            // "retry: 0" asks the client to resume without waiting, so the GET comes quickly.
            return send(k_stream_head + "retry: 0\n" + event_with_id("e1", progress_note(1)));
        }
        if (is_get(r) && !is_standalone(r)) {
            return Script{.steps = {{k_stream_head}}, .hang = true};
        }
        return std::nullopt;
    }));
    Running run({"image", "x", "--timeout", "300"}, studio_at(studio));
    // The signal is only sent once a resumption has reached the fake, so it falls during the
    // resumption, not before it.
    ASSERT_TRUE(studio.wait_until([](const std::vector<Request>& requests) {
        return std::ranges::any_of(requests, is_resumption);
    }));
    run.signal(SIGINT);
    const RunResult done = run.finish();
    // 130 is 128 plus the number of SIGINT, the usual status for a run ended by that signal.
    EXPECT_EQ(130, done.status);
    EXPECT_EQ("brovik-selmo: cancelled\n", done.err);
    // Exactly one GET is made before the cancellation, and the session is still deleted at the
    // end.
    EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                        "GET", "notifications/cancelled", "DELETE"}),
              kinds(studio));
    expect_one_cancel(studio, "interrupted by the user");
}

// For each case, the call never gets its answer within the time-out of 2 seconds. The run must
// fail with a time-out message and send one cancellation with the reason "timed out".
TEST(CallResume, ATimeOutCancelsTheCall) {
    const struct {
        const char* name;
        std::function<Script(const Request&)> reply;
        std::string err_start;
    } k_cases[] = {
        {"no reply at all", [](const Request&) { return Script{.hang = true}; },
         ": Timeout was reached"},
        {"a stream that never answers",
         [](const Request&) { return Script{.steps = {{k_stream_head}}, .hang = true}; }, ""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite studio(studio_calling(c.reply));
        const RunResult done = run_selmo({"image", "x", "--timeout", "2"}, studio_at(studio));
        EXPECT_EQ(1, done.status);
        // With no reply at all, the message starts with the studio's URL; on an open stream that
        // never answers, it starts with "read response".
        if (!c.err_start.empty()) {
            EXPECT_TRUE(done.err.starts_with("brovik-selmo: " + studio.url() + c.err_start))
                << done.err;
        } else {
            EXPECT_TRUE(done.err.starts_with("brovik-selmo: read response: Timeout was reached"))
                << done.err;
        }
        // The stream here never drops, so no GET is made.
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "notifications/cancelled", "DELETE"}),
                  kinds(studio));
        expect_one_cancel(studio, "timed out");
    }
}

// A status check whose tools/call hangs at the editor still lets status exit with 0, and the hung
// call is cancelled.
TEST(CallResume, StatusCancelsAnEngineCheckThatTimesOut) {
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
    // The reason is "timed out", and requestId 3 names the check's tools/call, the request that
    // follows initialize and tools/list.
    EXPECT_EQ(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3,"reason":"timed out"}})",
        cancels[0].body);
}

TEST(CallResume, AFailedResumptionSaysWhy) {
    // A second fake that the redirection case points to; it must never be reached.
    FakeSuite elsewhere(McpApp{}.handler());
    const std::string k_cut = "no response with id 2 (the event stream was cut and ";
    // The message for ids that cannot go back in a header unchanged: blank ones, ones with a blank
    // at either end, ones with a control character and ones longer than 1024 bytes. No GET is made
    // for any of them.
    const std::string k_unsendable =
        k_cut + "could not be resumed: its last event id cannot be sent back as it came)";
    const struct {
        const char* name;
        std::string first; // the call's stream, before it ends
        Script get_reply;  // every resumption's
        std::string err;   // "{url}" stands for the studio's URL; "..." ends a prefix
        std::size_t gets;
        // Used by every case but the last, which needs a short time-out.
        std::vector<std::string> args = {"image", "x", "--timeout", "300"};
    } k_cases[] = {
        {"404 to every GET", event_with_id("e1", progress_note(1)),
         send(http_reply(
             404, "application/json",
             R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"Session not found"},"id":null})")),
         k_cut +
             R"(resuming it failed: HTTP 404 from {url}: {"jsonrpc":"2.0","error":{"code":-32001,"message":"Session not found"},"id":null}))",
         5},
        {"500 to every GET", event_with_id("e1", progress_note(1)),
         send(http_reply(500, "text/plain", " busy ")),
         k_cut + "resuming it failed: HTTP 500 from {url}: busy)", 5},
        {"a redirection to another origin", event_with_id("e1", progress_note(1)),
         send("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.url() +
              "\r\nContent-Length: 0\r\n\r\n"),
         k_cut + "resuming it failed: {url}: Redirect to another origin refused: " +
             elsewhere.url() + ")",
         5},
        {"a reset before any reply", event_with_id("e1", progress_note(1)), Script{.reset = true},
         k_cut + "resuming it failed: {url}: ...", 5},
        {"a blank id", "id:   \n" + sse_body({progress_note(1)}), {}, k_unsendable, 0},
        {"an id with a blank at its start",
         event_with_id(" e1", progress_note(1)),
         {},
         k_unsendable,
         0},
        {"an id with a blank at its end",
         event_with_id("e1 ", progress_note(1)),
         {},
         k_unsendable,
         0},
        {"an id with a control character",
         event_with_id("e\x01"
                       "1",
                       progress_note(1)),
         {},
         k_unsendable,
         0},
        {"an id of 1025 bytes",
         event_with_id(std::string(1025, 'e'), progress_note(1)),
         {},
         k_unsendable,
         0},
        {"the time-out while resuming: the verb's own",
         "retry: 0\n" + event_with_id("e1", progress_note(1)),
         Script{.steps = {{k_stream_head}}, .hang = true},
         "read response: Timeout was reached: the time-out of 4 seconds ran out",
         1,
         {"image", "x", "--timeout", "4"}},
    };
    // The cases take a few seconds each, most of it waiting: they run side by side.
    std::vector<std::future<void>> runs;
    for (const auto& c : k_cases) {
        // Each case runs on its own thread with its own fake. `c` refers into k_cases, which
        // outlives every future, because all of them are waited on below.
        runs.push_back(std::async(std::launch::async, [&c] {
            SCOPED_TRACE(c.name);
            FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
                if (r.method() == "tools/call") {
                    return send(k_stream_head + c.first);
                }
                if (is_resumption(r)) {
                    return c.get_reply;
                }
                // The standalone stream is refused with 405.
                if (is_standalone(r)) {
                    return send(k_405);
                }
                return std::nullopt;
            }));
            const RunResult run = run_selmo(c.args, studio_at(studio));
            std::string err = "brovik-selmo: " + c.err;
            if (const auto at = err.find("{url}"); at != std::string::npos) {
                err.replace(at, 5, studio.url());
            }
            // When the message ends with "...", only its start and the closing ")\n" are checked,
            // because the rest varies.
            if (err.ends_with("...")) {
                EXPECT_TRUE(run.err.starts_with(err.substr(0, err.size() - 3))) << run.err;
                EXPECT_TRUE(run.err.ends_with(")\n")) << run.err;
            } else {
                EXPECT_EQ(err + "\n", run.err);
            }
            EXPECT_EQ(1, run.status);
            EXPECT_EQ(c.gets, gets_of(studio).size());
            // Whatever ended the call, the application is told to stop it.
            EXPECT_EQ(1u, studio.requests("notifications/cancelled").size());
        }));
    }
    // get() waits for each case and rethrows anything that one of them threw.
    for (auto& run : runs) {
        run.get();
    }
    // The redirection to another origin was refused, not followed.
    EXPECT_EQ(0, elsewhere.connections());
}

// A GET's reply names another session, "sess-EVIL", on the resumed stream and then on the
// standalone stream. Every request after the first must still carry "sess-1".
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
                                                     // Holds back the answer until a GET has arrived, so
                                                     // the standalone stream's reply comes first.
                                                     self.load()->wait_until([](const auto& seen) {
                                                         return std::ranges::any_of(seen, is_get);
                                                     });
                                                 }}},
                                  .hang = true};
                }
                return send(k_stream_head + event_with_id("e1", progress_note(1)));
            }
            if (is_get(r)) {
                // For the standalone stream, ": hello" is a comment line with no event; for the
                // resumption, this stream carries the answer.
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
        // With the GETs set aside, the last request is the DELETE that ends the session.
        EXPECT_TRUE(is_delete(without_gets(requests).back()));
        // The search starts at 1 because the first request, initialize, comes before any session
        // exists.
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
            // Counts the call's stream and each resumption, so every stream carries a new id: "e0"
            // for the call, "e1" for the first GET, and so on.
            const int n = streams++;
            return send(k_stream_head + "retry: 0\n" +
                        event_with_id("e" + std::to_string(n), progress_note(n)));
        }
        if (is_standalone(r)) {
            return send(k_405);
        }
        return std::nullopt;
    }));
    const RunResult run = run_selmo({"image", "x", "--timeout", "3"}, studio_at(studio));
    EXPECT_EQ(
        "brovik-selmo: read response: Timeout was reached: the time-out of 3 seconds ran out\n",
        run.err);
    // The run ends only by its time-out, since every stream brings a new id.
    const std::size_t gets = gets_of(studio).size();
    // Three seconds hold thirty waits of a tenth of a second, and no more.
    EXPECT_LE(gets, 30u);
    EXPECT_GE(gets, 5u);
    expect_one_cancel(studio, "timed out");
}
