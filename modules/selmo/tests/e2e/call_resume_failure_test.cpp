// A call whose event stream drops and cannot be resumed, through the built binary: the message
// says why, and a time-out, an interrupt or a failure that ends the call cancels it.

#include "selmo_names.hpp"

#include <algorithm>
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

// Each case answers the call with a stream that ends without the reply to request 2, and answers
// every resumption GET with the case's own reply.
TEST(CallResumeFailure, AStreamThatCannotBeResumedEndsTheCallAndCancelsIt) {
    const struct {
        const char* name;
        std::string first;
        std::string get_reply;
        // How many resumption GETs the studio should see: none when no usable id came, so there is
        // nothing to resume from; one for the 405; five when every resumed stream ends at once and
        // the tries run out.
        std::size_t gets;
        std::string err; // "{url}" stands for the studio's URL
    } k_cases[] = {
        {"no id ever seen", sse_body({progress_note(1)}), "", 0,
         "brovik-selmo: no response with id 2\n"},
        {"an empty id", "id:\n" + sse_body({progress_note(1)}), "", 0,
         "brovik-selmo: no response with id 2\n"},
        {"405 on GET", event_with_id("e1", progress_note(1)), k_get_not_allowed, 1,
         "brovik-selmo: no response with id 2 (the event stream was cut and resuming it failed: "
         "HTTP 405 from {url}: )\n"},
        {"every resumption ends at once", event_with_id("e1", progress_note(1)),
         k_stream_head + ": nothing\n\n", 5,
         "brovik-selmo: no response with id 2 (the event stream was cut and resuming it failed: 5 "
         "resumed streams ended without it)\n"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Only two kinds of request are scripted here: the tool call, and a GET that resumes the
        // call's stream; any other request gets std::nullopt.
        FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                // send writes the head and the case's first events, and the stream then ends
                // without the answer.
                return send(k_stream_head + c.first);
            }
            if (is_resumption(r)) {
                return send(c.get_reply);
            }
            return std::nullopt;
        }));
        // A time-out of 300 seconds is far off, so what ends the call is the failed resumption and
        // not the clock.
        const RunResult run = run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio));
        std::string err = c.err;
        // Only the first "{url}" is replaced, and 5 is its length.
        if (const auto at = err.find("{url}"); at != std::string::npos) {
            err.replace(at, 5, studio.url());
        }
        EXPECT_EQ("", run.out);
        EXPECT_EQ(err, run.err);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(c.gets, gets_of(studio).size());
        // The job may go on at the application: it is told to stop, with what went wrong.
        const std::string prefix = "brovik-selmo: ";
        // The expected cancel reason is the message without its prefix and trailing newline; for
        // "no id ever seen" that leaves "no response with id 2".
        expect_one_cancel(studio, err.substr(prefix.size(), err.size() - prefix.size() - 1));
    }
}

TEST(CallResumeFailure, AnInterruptDuringAResumptionCancelsTheCall) {
    // The stream drops at once and asks for no wait; the resumed stream never answers.
    FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
        if (r.method() == "tools/call") {
            // The "retry: 0" asks for no wait, so the resumption follows the drop at once.
            return send(k_stream_head + "retry: 0\n" + event_with_id("e1", progress_note(1)));
        }
        // A GET other than the standalone stream's gets a stream head and then nothing, so the run
        // stays inside that resumption until it is interrupted.
        if (is_get(r) && !is_standalone(r)) {
            return Script{.steps = {{k_stream_head}}, .hang = true};
        }
        return std::nullopt;
    }));
    Running run({"image", "x", "--timeout", "300"}, studio_at(studio));
    // The signal is sent only once a resumption has arrived, so it lands during the resumption; if
    // none ever arrives, ASSERT stops the test before any signal is sent.
    ASSERT_TRUE(studio.wait_until([](const std::vector<Request>& requests) {
        return std::ranges::any_of(requests, is_resumption);
    }));
    run.signal(SIGINT);
    const RunResult done = run.finish();
    // 130 is 128 plus SIGINT's number, 2.
    EXPECT_EQ(130, done.status);
    EXPECT_EQ("brovik-selmo: cancelled\n", done.err);
    // One GET, then the cancel notification before the session's DELETE: the interrupt still
    // cancels the call and closes the session.
    EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                        "GET", "notifications/cancelled", "DELETE"}),
              kinds(studio));
    expect_one_cancel(studio, "interrupted by the user");
}

TEST(CallResumeFailure, ATimeOutCancelsTheCall) {
    const struct {
        const char* name;
        // The studio's reply to the call; neither script ever drops the stream, so nothing is
        // resumed.
        std::function<Script(const Request&)> reply;
        // The text that follows the studio's URL in the message; when it is empty, the
        // read-response message is expected instead.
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
        // A two-second time-out keeps the hanging cases short.
        const RunResult done = run_selmo({"image", "x", "--timeout", "2"}, studio_at(studio));
        EXPECT_EQ(1, done.status);
        if (!c.err_start.empty()) {
            EXPECT_TRUE(done.err.starts_with("brovik-selmo: " + studio.url() + c.err_start))
                << done.err;
        } else {
            EXPECT_TRUE(done.err.starts_with("brovik-selmo: read response: Timeout was reached"))
                << done.err;
        }
        // No GET appears in this list: the call's stream never ends, so it is never resumed.
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "notifications/cancelled", "DELETE"}),
                  kinds(studio));
        expect_one_cancel(studio, "timed out");
    }
}

TEST(CallResumeFailure, AFailedResumptionSaysWhy) {
    // A second suite serves only as the target of the cross-origin redirect; the check after all
    // cases run is that nothing ever connected to it.
    FakeSuite elsewhere(McpApp{}.handler());
    const std::string k_cut = "no response with id 2 (the event stream was cut and ";
    // Ids that are blank, edged by a blank, contain a control character or run to 1025 bytes give
    // this message, and the count of GETs is 0 because no resumption is tried.
    const std::string k_unsendable =
        k_cut + "could not be resumed: its last event id cannot be sent back as it came)";
    const struct {
        const char* name;
        std::string first; // the call's stream, before it ends
        Script get_reply;  // every resumption's
        std::string err;   // "{url}" stands for the studio's URL; "..." ends a prefix
        // Five when every resumption is refused and the tries run out, none for an id that cannot
        // be sent, one for the time-out case.
        std::size_t gets;
        // Only the time-out case overrides these, with 4 seconds, so its message names the verb's
        // own time-out.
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
        // std::launch::async runs each case on its own thread; capturing c by reference holds
        // because k_cases outlives every get below.
        runs.push_back(std::async(std::launch::async, [&c] {
            SCOPED_TRACE(c.name);
            FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
                if (r.method() == "tools/call") {
                    return send(k_stream_head + c.first);
                }
                if (is_resumption(r)) {
                    // The Script is returned as it stands, not through send, so a case's reset or
                    // hang takes effect.
                    return c.get_reply;
                }
                if (is_standalone(r)) {
                    // The standalone stream is refused with k_get_not_allowed, so only the
                    // resumptions follow the case's script.
                    return send(k_get_not_allowed);
                }
                return std::nullopt;
            }));
            const RunResult run = run_selmo(c.args, studio_at(studio));
            std::string err = "brovik-selmo: " + c.err;
            if (const auto at = err.find("{url}"); at != std::string::npos) {
                err.replace(at, 5, studio.url());
            }
            // A trailing "..." means only the prefix is compared, as in the reset case; the
            // message must still close with ")" and a newline.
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
    for (auto& run : runs) {
        // get waits for each case and rethrows anything its thread threw.
        run.get();
    }
    // Zero connections shows that the redirect to another origin was refused before anything was
    // sent there.
    EXPECT_EQ(0, elsewhere.connections());
}
