// What an application says during a call, through the built binary: its requests are answered
// beside the stream (on the call's stream, in a JSON reply, in a batch), each with its id as
// written, a batch counts member by member, however the bytes come, and the size limit bounds one
// message, not the stream.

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

namespace {

// A request from the application, with `id` as it goes on the wire.
Json request_from_app(const Json& id, std::string_view method) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", Json::object()}};
}

const std::string k_pong_7 = R"({"jsonrpc":"2.0","id":7,"result":{}})";
const std::string k_pong_text = R"({"jsonrpc":"2.0","id":"p-1","result":{}})";
const std::string k_no_sampling =
    R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found"}})";

// The posts that carried `body` (the client's responses have no method of their own).
std::vector<Request> posts_of(const FakeSuite& fake, const std::string& body) {
    std::vector<Request> found;
    for (auto& request : fake.requests()) {
        if (request.request_line.starts_with("POST ") && request.body == body) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

// A step that waits until `fake` has seen a post of `body`.
std::function<void()> until_posted(const std::atomic<FakeSuite*>& fake, std::string body) {
    return [&fake, body] {
        fake.load()->wait_until([&](const std::vector<Request>& requests) {
            return std::ranges::any_of(requests, [&](const Request& r) { return r.body == body; });
        });
    };
}

void expect_response_head(const Request& response, const FakeSuite& studio) {
    EXPECT_EQ("POST /mcp HTTP/1.1", response.request_line);
    EXPECT_EQ("application/json", response.header("content-type"));
    EXPECT_EQ("application/json, text/event-stream", response.header("accept"));
    EXPECT_EQ("sess-1", response.header("mcp-session-id"));
    EXPECT_EQ("1", response.header("x-selmo-studio"));
    EXPECT_EQ("127.0.0.1:" + std::to_string(studio.port()), response.header("host"));
}

} // namespace

TEST(CallConverse, RequestsOnTheCallsStreamAreAnsweredWhileItIsRead) {
    // The application holds the answer back until it has the response: the call succeeds only
    // if the response went out while the stream was still being read.
    const struct {
        const char* name;
        Json request;
        std::string response;
    } k_cases[] = {
        {"ping, a number id", request_from_app(7, "ping"), k_pong_7},
        {"ping, a string id", request_from_app("p-1", "ping"), k_pong_text},
        {"sampling, which the client does not offer", request_from_app(8, "sampling/createMessage"),
         k_no_sampling},
        {"ping in a batch with progress",
         Json::array({progress_note(1), request_from_app(7, "ping")}), k_pong_7},
    };
    under_each_delivery(k_cases, [](const auto& c, Delivery delivery) {
        std::atomic<FakeSuite*> self{nullptr};
        FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
                             if (r.method() == "tools/call") {
                                 return Script{
                                     .steps = {{k_stream_head + "event: message\ndata: " +
                                                to_text(c.request) + "\n\n"},
                                               {.bytes = sse_body({answer_to(r)}),
                                                .before = until_posted(self, c.response)}},
                                     .hang = true};
                             }
                             return std::nullopt;
                         }),
                         delivery);
        self = &studio;
        expect_image_made(run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio)));
        const auto responses = posts_of(studio, c.response);
        ASSERT_EQ(1u, responses.size());
        expect_response_head(responses[0], studio);
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "", "DELETE"}),
                  kinds(studio));
    });
}

TEST(CallConverse, ARequestsIdGoesBackAsWrittenWhateverTheMessageHolds) {
    // Past 64 KiB, or after a member name a reader refuses, the id was once written anew.
    std::string zeros = "[0";
    for (int i = 0; i < 40'000; ++i) {
        zeros += ",0";
    }
    zeros += "]";
    const struct {
        const char* name;
        std::string data;
        std::string response;
    } k_cases[] = {
        {"a fraction, in a message of many small values",
         R"({"jsonrpc":"2.0","id":1.50,"method":"ping","params":{"n":)" + zeros + "}}",
         R"({"jsonrpc":"2.0","id":1.50,"result":{}})"},
        {"minus zero, after a long string",
         R"({"jsonrpc":"2.0","params":{"s":")" + std::string(70'000, 'x') +
             R"("},"id":-0,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":-0,"result":{}})"},
        {"2^64, in a batch of many small values",
         "[" + to_text(progress_note(1)) +
             R"(,{"jsonrpc":"2.0","id":18446744073709551616,"method":"ping","params":{"n":)" +
             zeros + "}}]",
         R"({"jsonrpc":"2.0","id":18446744073709551616,"result":{}})"},
        {"a lone surrogate, after a name with one",
         R"({"\udc00":1,"jsonrpc":"2.0","id":"\ud800","method":"ping"})",
         R"({"jsonrpc":"2.0","id":"\ud800","result":{}})"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        std::atomic<FakeSuite*> self{nullptr};
        FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                return Script{.steps = {{k_stream_head + "data: " + c.data + "\n\n"},
                                        {.bytes = sse_body({answer_to(r)}),
                                         .before = until_posted(self, c.response)}},
                              .hang = true};
            }
            return std::nullopt;
        }));
        self = &studio;
        // (A response with another id is never awaited: the call then ends at its time-out.)
        expect_image_made(run_selmo({"image", "x", "--timeout", "60"}, studio_at(studio)));
        EXPECT_EQ(1u, posts_of(studio, c.response).size());
    }
}

TEST(CallConverse, BatchesAreReadMemberByMember) {
    const auto json_reply_of = [](const Json& body) {
        return send(http_reply(200, "application/json", to_text(body)));
    };
    const struct {
        const char* name;
        std::function<Script(const Request&)> reply;
        std::vector<std::string> responses; // posted by the client after the call's request
    } k_cases[] = {
        {"event stream: a batch holding progress and the answer",
         [](const Request& r) {
             return Script{
                 .steps = {{k_stream_head + "data: " +
                            to_text(Json::array({progress_note(1), answer_to(r)})) + "\n\n"}},
                 .hang = true};
         },
         {}},
        {"event stream: a batch over several data lines",
         [](const Request& r) {
             return Script{
                 .steps = {{k_stream_head + "data: [\ndata: " + to_text(progress_note(1)) +
                            ",\ndata: " + to_text(answer_to(r)) + "\ndata: ]\n\n"}},
                 .hang = true};
         },
         {}},
        {"event stream: a ping that came in the answer's batch is answered all the same",
         [](const Request& r) {
             return Script{
                 .steps = {{k_stream_head + "data: " +
                            to_text(Json::array({request_from_app(7, "ping"), answer_to(r)})) +
                            "\n\n"}},
                 .hang = true};
         },
         {k_pong_7}},
        {"JSON: a ping and a sampling request beside the answer",
         [&](const Request& r) {
             return json_reply_of(Json::array({request_from_app(7, "ping"), answer_to(r),
                                               request_from_app(8, "sampling/createMessage")}));
         },
         {k_pong_7, k_no_sampling}},
        {"JSON: twenty pings beside the answer, of which the first eight are answered",
         [&](const Request& r) {
             Json batch = Json::array({answer_to(r)});
             for (int id = 100; id < 120; ++id) {
                 batch.push_back(request_from_app(id, "ping"));
             }
             return json_reply_of(batch);
         },
         [] {
             std::vector<std::string> pongs;
             for (int id = 100; id < 108; ++id) {
                 pongs.push_back(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                 R"(,"result":{}})");
             }
             return pongs;
         }()},
    };
    under_each_delivery(k_cases, [](const auto& c, Delivery delivery) {
        FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
                             if (r.method() == "tools/call") {
                                 return c.reply(r);
                             }
                             return std::nullopt;
                         }),
                         delivery);
        expect_image_made(run_selmo({"image", "x", "--timeout", "300"}, studio_at(studio)));
        // They go out at once, side by side, so in any order.
        std::vector<std::string> posted;
        for (const auto& request : studio.requests()) {
            if (is_response(request)) {
                posted.push_back(request.body);
            }
        }
        std::ranges::sort(posted);
        std::vector<std::string> want = c.responses;
        std::ranges::sort(want);
        EXPECT_EQ(want, posted);
    });
}

TEST(CallConverse, TheSizeLimitBoundsOneMessageNotTheStream) {
    // 12 MiB of progress and keep-alive comments before a small answer.
    std::string chatter;
    const std::string note = "data: " + to_text(progress_note(1)) + "\n\n: keepalive\n\n";
    while (chatter.size() < 12u * 1024 * 1024) {
        chatter += note;
    }
    // One event past 10 MiB: its data lines together are one message too many.
    const std::string padding(4u * 1024 * 1024, 'x');
    std::string huge_event;
    for (int i = 0; i < 3; ++i) {
        huge_event += "data: \"" + padding + "\"\n";
    }
    huge_event += "\n";
    const struct {
        const char* name;
        const std::string* before_answer;
        std::string out;
        std::string err;
        int status;
    } k_cases[] = {
        {"12 MiB of small events, then the answer", &chatter, k_path_line, "", 0},
        {"one event of 12 MiB", &huge_event, "",
         "brovik-selmo: read response: Maximum file size exceeded\n", 1},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
            if (r.method() == "tools/call") {
                return Script{
                    .steps = {{k_stream_head + *c.before_answer + sse_body({answer_to(r)})}},
                    .hang = true};
            }
            return std::nullopt;
        }));
        RunOptions options = studio_at(studio);
#ifndef SELMO_SLOW_BUILD
        // A runaway stream would fail inside this limit instead of taking the machine's memory.
        // (The sanitizers reserve more address space than any limit would leave.)
        options.address_space = 1024u * 1024 * 1024;
#endif
        const RunResult run = run_selmo({"image", "x", "--timeout", "300"}, options);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ(c.status, run.status);
    }
}
