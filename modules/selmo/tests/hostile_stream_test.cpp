// Hostile event streams, through the built binary: streams of every shape, and the line endings
// and byte order mark an event stream may hold. Whatever the stream, a run ends in bounded time
// with exactly one line and a clear message.

#include "selmo_names.hpp"

#include <string>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "hostile_fixture.hpp"

using namespace hostile;

// Each string gets 10,000 progress events. In the batch, the answer is appended last, closing a
// JSON array of 10,001 elements.
TEST(Hostile, EventStreamsOfEveryShape) {
    std::string chatter;
    std::string batch = "[";
    for (int i = 0; i < 10'000; ++i) {
        chatter += "event: message\ndata: " + progress_event(i) + "\n\n";
        batch += progress_event(i) + ",";
    }
    batch += ok_result() + "]";
    // An empty expectation means the run must succeed. "no response with id 2" is expected where
    // the stream carries no answer at all.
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
             // Three data lines follow one another with no blank line, even at the end, yet the
             // run must still succeed.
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

TEST(Hostile, EventStreamsAsTheStandardReadsThem) {
    // The answer is built once and copied into each lambda.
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
             // A comment ends in CRLF, the event line in CR, and LF then CRLF make the blank line
             // that ends the first event. The answer ends in a lone CR.
             return send(sse_reply(": hello\r\nevent: message\rdata: " + progress_event(1) +
                                   "\n\r\ndata: " + answer + "\r"));
         },
         {}},
        // Only one mark is skipped, and only at the very start.
        {"a byte order mark later on",
         "tools/call",
         [=] {
             // Here the mark comes after a newline rather than first, and the case expects no
             // answer to be found.
             return send(sse_reply("\n\xEF\xBB\xBF"
                                   "data: " +
                                   answer + "\n\n"));
         },
         {"no response with id 2"}},
    });
}
