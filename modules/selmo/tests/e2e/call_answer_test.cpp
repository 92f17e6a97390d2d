// What the application's messages may hold, through the built binary: a batch is one level of
// objects, whether it comes as an event or as a JSON body; the application's requests are
// answered with their ids byte for byte as they came; answers it is owed never hold the run
// past its time-out; and a call that fails once it has gone out is cancelled.

#include "selmo_names.hpp"

#include <algorithm>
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

namespace {

// How the call's reply carries `body`: as the one event of a stream, or as a JSON body.
enum class Carrier { event, body };

// An event reply is the stream head followed by one "message" event, whose data line is the body
// and which ends with a blank line. A body reply is a whole HTTP 200 response of type
// application/json.
Script carried(Carrier carrier, const std::string& body) {
    if (carrier == Carrier::event) {
        return send(k_stream_head + "event: message\ndata: " + body + "\n\n");
    }
    return send(http_reply(200, "application/json", body));
}

// A stray answer to request 2, which is not the answer the studio gives.
const std::string k_stray = R"({"jsonrpc":"2.0","id":2,"result":{"content":[]}})";

} // namespace

// Only objects at the top level of a batch are messages. Numbers, strings and null beside them are
// skipped, and a stray answer nested in arrays at any depth is ignored. When the real answer is
// itself nested, no answer is found. Both carriers must give the same outcome.
TEST(CallAnswer, ABatchIsOneLevelOfObjectsAsAnEventAndAsABody) {
    const struct {
        const char* name;
        std::string batch; // "{answer}" stands for the answer
        bool answered;
    } k_cases[] = {
        {"an answer beside items that are no messages", R"([1,"x",null,{answer}])", true},
        {"a stray answer inside a nested array, then the answer",
         R"([1,"x",null,[)" + k_stray + R"(],{answer}])", true},
        {"a stray answer nested deeper", "[[[" + k_stray + "]],{answer}]", true},
        {"the answer inside a nested array only", "[[{answer}]]", false},
    };
    for (const auto& c : k_cases) {
        for (const Carrier carrier : {Carrier::event, Carrier::body}) {
            SCOPED_TRACE(std::string(c.name) + (carrier == Carrier::event ? ", event" : ", body"));
            FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
                if (r.method() == "tools/call") {
                    std::string batch = c.batch;
                    // The placeholder "{answer}" is 8 characters and occurs once in every case; it
                    // is replaced by the serialized answer to this call.
                    batch.replace(batch.find("{answer}"), 8, to_text(answer_to(r)));
                    return carried(carrier, batch);
                }
                return std::nullopt;
            }));
            // --json puts both success and failure on standard output as one line, which is why
            // standard error is expected to be empty.
            const RunResult run =
                run_selmo({"image", "x", "--timeout", "300", "--json"}, studio_at(studio));
            if (c.answered) {
                EXPECT_EQ(
                    R"({"ok":true,"suite":"studio","tool":"generate_image_file","text":"done","structured":{"path":"/out/generate_image_file.bin"}})"
                    "\n",
                    run.out);
                EXPECT_EQ(0, run.status);
            } else {
                // The tool call carries id 2, so a batch with its answer only in a nested array
                // ends with this message and status 1.
                EXPECT_EQ(R"({"ok":false,"error":"no response with id 2"})"
                          "\n",
                          run.out);
                EXPECT_EQ(1, run.status);
            }
            EXPECT_EQ("", run.err);
        }
    }
}

TEST(CallAnswer, TheApplicationsRequestIdsGoBackByteForByte) {
    // The ids cover integers beyond the 64-bit ranges, a lone surrogate escape, an escaped slash,
    // an exponent, negative zero and a trailing zero. The pong must equal the ping's id text
    // exactly, so a reparsed or reformatted id, such as 2.50 written back as 2.5, would not match.
    const std::vector<std::string> k_ids = {
        "7",
        R"("p-1")",
        "18446744073709551616",
        "123456789012345678901234567890",
        "-9223372036854775809",
        R"("\ud800")",
        R"("\u00e9\/\"")",
        "1e3",
        "-0",
        "2.50",
    };
    for (const auto& id : k_ids) {
        for (const Carrier carrier : {Carrier::event, Carrier::body}) {
            SCOPED_TRACE(id + (carrier == Carrier::event ? ", event" : ", body"));
            const std::string ping = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
            const std::string pong = R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})";
            // The handler is built before studio exists, so the pointer is stored after
            // construction and only loaded when the step runs. It is atomic because the test
            // thread stores it and the handler loads it.
            std::atomic<FakeSuite*> self{nullptr};
            FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
                if (r.method() != "tools/call") {
                    return std::nullopt;
                }
                if (carrier == Carrier::body) {
                    // As a body, the ping and the answer arrive in one batch, and the client must
                    // still send the pong as a request of its own.
                    return carried(carrier, "[" + ping + "," + to_text(answer_to(r)) + "]");
                }
                // On a stream, the answer waits for the response.
                return Script{.steps = {{k_stream_head + "data: " + ping + "\n\n"},
                                        {.bytes = sse_body({answer_to(r)}),
                                         .before =
                                             [&] {
                                                 // The answer is held back until the studio has seen
                                                 // a request whose body is exactly the pong. The
                                                 // client must therefore answer the ping while its
                                                 // own call is still open, or the run would hang.
                                                 self.load()->wait_until([&](const auto& seen) {
                                                     return std::ranges::any_of(
                                                         seen, [&](const Request& q) {
                                                             return q.body == pong;
                                                         });
                                                 });
                                             }}},
                              .hang = true};
            }));
            self = &studio;
            expect_image_made(run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio)));
            std::vector<std::string> responses;
            // Only responses are kept. There must be exactly one, the pong, so the ping is not
            // answered twice.
            for (const auto& request : studio.requests()) {
                if (is_response(request)) {
                    responses.push_back(request.body);
                }
            }
            EXPECT_EQ(std::vector<std::string>{pong}, responses);
        }
    }
}

// Eight pings beside the answer, whose responses the application never takes: they are owed
// side by side, each briefly, and all within the call's time-out, so the run takes about as long
// as one that waits out that time-out, not eight times two seconds.
TEST(CallAnswer, AnswersOwedNeverHoldTheRunPastItsTimeOut) {
    // Runs the binary against a fresh fake, timing the run from just before it starts, and returns
    // the result with the elapsed seconds.
    const auto timed_run = [](const Handler& handler, std::vector<std::string> args) {
        FakeSuite studio(handler);
        const auto start = Clock::now();
        const RunResult run = run_selmo(args, studio_at(studio));
        return std::make_pair(run, seconds_since(start));
    };
    // The baseline: a call that is never answered, under the same time-out.
    const auto [baseline_run, baseline] =
        timed_run(studio_calling([](const Request&) { return Script{.hang = true}; }),
                  {"image", "x", "--timeout", "1"});
    // The baseline call is never answered, so its run fails once the one-second time-out runs out.
    EXPECT_EQ(1, baseline_run.status);
    for (const Carrier carrier : {Carrier::body, Carrier::event}) {
        SCOPED_TRACE(carrier == Carrier::event ? "event" : "body");
        const auto [run, took] = timed_run(
            studio_with([&](const Request& r) -> std::optional<Script> {
                // The fake never finishes replying to the pongs, so each one is owed for as long
                // as the client waits on it.
                if (is_response(r)) {
                    return Script{.hang = true};
                }
                if (r.method() == "tools/call") {
                    Json batch = Json::array({answer_to(r)});
                    // Ids 100 to 107 give the eight pings, which follow the answer in the same
                    // batch.
                    for (int id = 100; id < 108; ++id) {
                        batch.push_back(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}});
                    }
                    return carried(carrier, to_text(batch));
                }
                return std::nullopt;
            }),
            {"image", "x", "--timeout", "1"});
        expect_image_made(run);
        // The factor of 3 leaves room for timing noise around the baseline.
        EXPECT_LE(took, 3 * baseline) << "baseline " << baseline << " s";
    }
}

TEST(CallAnswer, ACallThatFailsOnceItHasGoneOutIsCancelled) {
    // 11u << 20 is 11,534,336 bytes of data in a single notification event.
    const std::string huge_note =
        "data: " +
        to_text(Json{{"jsonrpc", "2.0"},
                     {"method", "notifications/message"},
                     {"params", Json{{"data", std::string(11u << 20, 'x')}}}}) +
        "\n\n";
    const struct {
        const char* name;
        std::function<Script(const Request&)> reply;
        std::string error; // how the run's message, and so the cancellation's reason, begins
    } k_cases[] = {
        {"one message of 11 MiB on the stream",
         [&](const Request&) {
             return Script{.steps = {{k_stream_head + huge_note}}, .hang = true};
         },
         "read response: Maximum file size exceeded"},
        {"a body of 11 MiB",
         [](const Request&) {
             return send(http_reply(200, "application/json", std::string(11u << 20, ' ')));
         },
         "read response: Maximum file size exceeded"},
        {"a body that is not JSON",
         [](const Request&) { return send(http_reply(200, "application/json", "{\"jsonrpc\"")); },
         "response is not JSON (parse error at line 1, column 11: "},
        {"the connection cut mid-body",
         [](const Request&) {
             // The fake sends a head and one byte of body, waits 100 ms, then resets the
             // connection.
             return Script{
                 .steps = {{head(200, 100, {"Content-Type: application/json"}) + "{"}, {"", 100ms}},
                 .reset = true};
         },
         "read response: "},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite studio(studio_calling(c.reply));
        RunOptions options = studio_at(studio);
#ifndef SELMO_SLOW_BUILD
        // The child's address space is limited to 1024^3 = 1,073,741,824 bytes unless
        // SELMO_SLOW_BUILD is defined.
        options.address_space = 1024u * 1024 * 1024;
#endif
        const RunResult run = run_selmo({"image", "x", "--timeout", "300"}, options);
        EXPECT_EQ(1, run.status);
        EXPECT_TRUE(run.err.starts_with("brovik-selmo: " + c.error)) << run.err;
        // The cancellation goes out after the failed call and before the session's DELETE.
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "notifications/cancelled", "DELETE"}),
                  kinds(studio));
        // The job may be running still: the application is told why the client gave up on it.
        const auto cancels = studio.requests("notifications/cancelled");
        ASSERT_EQ(1u, cancels.size());
        const Json note = cancels[0].json();
        // The request id is the call's id, 2, and the reason is the run's own message without its
        // prefix and line feed.
        EXPECT_EQ(2, note["params"]["requestId"]);
        EXPECT_EQ("brovik-selmo: " + note["params"]["reason"].get<std::string>() + "\n", run.err);
        if (c.error == "read response: Maximum file size exceeded") {
            expect_one_cancel(studio, c.error);
        }
    }
}

// A call the application refused, with HTTP 500 or an error answer, is settled, so the run fails
// with status 1 and sends no notifications/cancelled before the DELETE.
TEST(CallAnswer, ARefusalIsNotCancelled) {
    const struct {
        const char* name;
        std::function<Script(const Request&)> reply;
    } k_cases[] = {
        {"HTTP 500", [](const Request&) { return send(http_reply(500, "text/plain", "busy")); }},
        {"an error answer",
         [](const Request& r) {
             return send(
                 http_reply(200, "application/json",
                            to_text(Json{{"jsonrpc", "2.0"},
                                         {"id", r.json()["id"]},
                                         {"error", Json{{"code", -32602}, {"message", "bad"}}}})));
         }},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite studio(studio_calling(c.reply));
        const RunResult run = run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio));
        EXPECT_EQ(1, run.status);
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "DELETE"}),
                  kinds(studio));
    }
}
