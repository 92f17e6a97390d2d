// Hostile event streams, through the built binary: streams of every shape, the line endings and
// byte order mark an event stream may hold, and events at the size limit however they come.
// Whatever the stream, a run ends in bounded time with exactly one line and a clear message.

#include "selmo_names.hpp"

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "hostile_fixture.hpp"

using namespace hostile;

TEST(HostileStream, EventStreamsOfEveryShape) {
    std::string chatter;
    std::string batch = "[";
    for (int i = 0; i < 10'000; ++i) {
        chatter += "event: message\ndata: " + progress_event(i) + "\n\n";
        batch += progress_event(i) + ",";
    }
    batch += ok_result() + "]";
    expect_server_cases({
        {"10,000 progress events before the answer",
         "tools/call",
         [=] { return send(sse_reply(chatter + "data: " + ok_result() + "\n\n")); },
         {}},
        {"10,000 notifications before the answer in a batch",
         "tools/call",
         [=] { return send(json_reply(batch)); },
         {}},
        {"no blank lines at all",
         "tools/call",
         [] {
             return send(sse_reply("data: " + progress_event(1) + "\ndata: " + ok_result() +
                                   "\ndata: " + progress_event(2)));
         },
         {}},
        {"only comments",
         "tools/call",
         [] { return send(sse_reply(": one\n: two\n\n:\n")); },
         {"no response with id 2"}},
        {"an empty data line alone",
         "tools/call",
         [] { return send(sse_reply("data:\n\n")); },
         {"no response with id 2"}},
        {"an empty data line before the answer",
         "tools/call",
         [] { return send(sse_reply("data:\ndata: " + ok_result() + "\n\n")); },
         {}},
        {"nothing at all",
         "tools/call",
         [] { return send(sse_reply("")); },
         {"no response with id 2"}},
    });
}

TEST(HostileStream, EventStreamsAsTheStandardReadsThem) {
    const std::string answer = ok_result();
    expect_server_cases({
        {"a byte order mark first",
         "tools/call",
         [=] {
             return send(sse_reply("\xEF\xBB\xBF"
                                   "event: message\ndata: " +
                                   answer + "\n\n"));
         },
         {}},
        {"lines ended by CR alone",
         "tools/call",
         [=] { return send(sse_reply("event: message\rdata: " + answer + "\r\r")); },
         {}},
        {"CR, LF and CRLF mixed",
         "tools/call",
         [=] {
             return send(sse_reply(": hello\r\nevent: message\rdata: " + progress_event(1) +
                                   "\n\r\ndata: " + answer + "\r"));
         },
         {}},
        // Only one mark is skipped, and only at the very start.
        {"a byte order mark later on",
         "tools/call",
         [=] {
             return send(sse_reply("\n\xEF\xBB\xBF"
                                   "data: " +
                                   answer + "\n\n"));
         },
         {"no response with id 2"}},
    });
}

TEST(HostileStream, EventDataUpToTheSizeLimitPassesEveryTime) {
    using namespace std::chrono_literals;
    // A notification whose text, the event's data, is `size` bytes; the answer after it.
    const auto data_of = [](std::size_t size) {
        std::string data = to_text(Json{{"jsonrpc", "2.0"},
                                        {"method", "notifications/message"},
                                        {"params", Json{{"data", ""}}}});
        data.insert(data.size() - 3, std::string(size - data.size(), 'x'));
        return std::make_shared<const std::string>(std::move(data));
    };
    const auto at_limit = data_of(k_body_limit);
    const auto past_limit = data_of(k_body_limit + 1);
    const std::string answer = "\n\ndata: " + ok_result() + "\n\n";
    const auto whole = [&](std::shared_ptr<const std::string> data) {
        return [data, answer] { return send(sse_reply("data: " + *data + answer)); };
    };
    // The event's line but its last `late` bytes of data, then those and its end 120 ms after the
    // client has read the rest: the client holds the line under way, 10 MiB of data or nearly.
    const auto held_back = [&](std::shared_ptr<const std::string> data, std::size_t late) {
        return [data, answer, late] {
            const std::size_t length = 6 + data->size() + answer.size();
            const std::size_t early = data->size() - late;
            return Script{
                .steps = {
                    {.bytes = head(200, length, {"Content-Type: text/event-stream"}) +
                              "data: " + data->substr(0, early)},
                    {.bytes = data->substr(early) + answer, .pause = 120ms, .after_read = true}}};
        };
    };
    // The same case a few times: where the reads end in the stream is up to the network.
    expect_server_cases({
        {"10 MiB of data, once", "tools/call", whole(at_limit), {}},
        {"10 MiB of data, twice", "tools/call", whole(at_limit), {}},
        {"10 MiB of data, three times", "tools/call", whole(at_limit), {}},
        {"10 MiB of data, its line ended late", "tools/call", held_back(at_limit, 0), {}},
        {"10 MiB of data, its last three bytes late", "tools/call", held_back(at_limit, 3), {}},
        {"a byte more", "tools/call", whole(past_limit), {k_size_limit}},
        {"a byte more, its line ended late",
         "tools/call",
         held_back(past_limit, 0),
         {k_size_limit}},
    });
}
