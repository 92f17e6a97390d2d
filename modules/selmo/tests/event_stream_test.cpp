// The event-stream reader on its own: which lines count, how the data lines of one event are
// put together, and that the way the body is cut into pieces never changes the messages.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/event_stream.hpp"

namespace {

// Feeds `body` cut at the given offsets (ascending) and returns the messages as compact text.
std::vector<std::string> read_pieces(std::string_view body, const std::vector<std::size_t>& cuts) {
    std::vector<std::string> messages;
    // Each message handed to the callback is kept as compact JSON text, in arrival order.
    EventStream stream([&](PeerMessage&& message) { messages.push_back(to_text(message.json)); });
    std::size_t from = 0;
    // Cuts are offsets into the whole body, so each piece runs from the previous cut to this one.
    // A cut at 0, or a repeated cut, gives an empty piece, and whatever follows the last cut is
    // fed too.
    for (const std::size_t cut : cuts) {
        stream.feed(body.substr(from, cut - from));
        from = cut;
    }
    stream.feed(body.substr(from));
    // finish() ends the body, so an event with no blank line after it is still read, as the "last
    // line without a line feed" case needs.
    stream.finish();
    return messages;
}

std::vector<std::string> read_whole(std::string_view body) {
    return read_pieces(body, {});
}

struct StreamCase {
    const char* name;
    std::string body;
    std::vector<std::string> want;
};

// In these cases the data lines of one event form one message when their joined text parses. When
// it does not, as with "[", {"a":1}, "]", each line that parses alone becomes a message and the
// rest are dropped. Data that is not JSON is dropped, bytes that are not UTF-8 become U+FFFD, and
// only lower-case "data:" at the start of a line counts.
const std::vector<StreamCase> k_streams = {
    {"event lines, space or none after data:",
     "event: message\ndata: {\"a\":1}\n\nevent: message\ndata:{\"b\":2}\n\n",
     {R"({"a":1})", R"({"b":2})"}},
    {"CRLF line ends with id and retry lines",
     "id: 1\r\nevent: message\r\ndata: {\"a\":1}\r\n\r\nretry: 10\r\ndata: {\"b\":2}\r\n\r\n",
     {R"({"a":1})", R"({"b":2})"}},
    {"one message over two data lines",
     "data: {\"a\":\ndata:  [1,\n data: x\ndata: 2]}\n\n",
     {R"({"a":[1,2]})"}},
    {"an empty data line inside the message", "data: {\"a\":\ndata:\ndata: 1}\n\n", {R"({"a":1})"}},
    {"one message per line, no blank lines",
     "data: {\"a\":1}\ndata: {\"b\":2}\ndata: {\"c\":3}\n",
     {R"({"a":1})", R"({"b":2})", R"({"c":3})"}},
    {"non-JSON data beside a message",
     "data: [DONE]\ndata: {\"a\":1}\n\ndata: [DONE]\n\n",
     {R"({"a":1})"}},
    {"brackets on lines of their own around a message",
     "data: [\ndata: {\"a\":1}\ndata: ]\n\n",
     {R"({"a":1})"}},
    {"a blank line ends the event, so halves stay apart", "data: {\"a\":\n\ndata: 1}\n\n", {}},
    {"only lower-case data: in the first column counts",
     "DATA: {\"a\":1}\n data: {\"b\":2}\nData:{\"c\":3}\n: data: {\"d\":4}\ndata: {\"e\":5}\n\n",
     {R"({"e":5})"}},
    {"last line without a line feed",
     "data: {\"a\":1}\n\ndata: {\"b\":2}",
     {R"({"a":1})", R"({"b":2})"}},
    {"CRLF at the very end, lone CR before it", "data: 1\r\n\r\ndata: 2\r\r\n", {"1", "2"}},
    {"invalid UTF-8 in a string",
     "data: \"a\xff"
     "b\"\n\n",
     {"\"a\uFFFDb\""}},
    {"nothing but comments and blanks", ": keepalive\n\n\n: keepalive\n", {}},
    {"invalid UTF-8 on a later line of a message",
     "data: {\"a\":\ndata: \"x\xffy\"}\n\n",
     {"{\"a\":\"x\uFFFDy\"}"}},
    {"lines read one by one, one of them not UTF-8",
     "data: [\ndata: \"\xff\"\ndata: 7\ndata: ]\n\n",
     {"\"\uFFFD\"", "7"}},
};

} // namespace

TEST(EventStream, ReadsWholeBodies) {
    for (const auto& c : k_streams) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, read_whole(c.body));
    }
}

TEST(EventStream, PiecesGiveTheSameMessagesAsTheWhole) {
    // A fixed seed gives the same random cuts on every run, so a failure can be repeated.
    std::mt19937 random(20260316);
    for (const auto& c : k_streams) {
        SCOPED_TRACE(c.name);
        const auto whole = read_whole(c.body);
        // Every single cut, then one byte at a time.
        std::vector<std::size_t> every;
        // There is one cut at each offset, including both ends, where one piece is empty. The
        // gathered offsets then split the body into single bytes.
        for (std::size_t at = 0; at <= c.body.size(); ++at) {
            EXPECT_EQ(whole, read_pieces(c.body, {at})) << "cut at " << at;
            every.push_back(at);
        }
        EXPECT_EQ(whole, read_pieces(c.body, every)) << "byte by byte";
        // Random pieces.
        for (int round = 0; round < 20; ++round) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = 0; at <= c.body.size(); ++at) {
                // Roughly one offset in four becomes a cut.
                if (random() % 4 == 0) {
                    cuts.push_back(at);
                }
            }
            EXPECT_EQ(whole, read_pieces(c.body, cuts)) << "round " << round;
        }
    }
}

TEST(EventStream, ReadWholeGivesTheMessagesOfFeedAndFinish) {
    for (const auto& c : k_streams) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> messages;
        EventStream stream(
            [&](PeerMessage&& message) { messages.push_back(to_text(message.json)); });
        // The stream's own read_whole, not the helper above, must give the same messages as feed
        // and finish.
        stream.read_whole(c.body);
        EXPECT_EQ(c.want, messages);
    }
}

// A data line too long to copy (a large answer) takes the reader's text over; the lines after it
// in the same event are still joined to it, or read one by one after it.
TEST(EventStream, ALongFirstLineJoinsTheLinesAfterIt) {
    // 3 * 1024 * 1024 / 2 is 1,572,864 bytes, many times the size of the 64 KiB pieces fed below.
    const std::string big(3 * 1024 * 1024 / 2, 'x');
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> want;
    } k_long_cases[] = {
        {"one message",
         "data: {\"a\":\"" + big + "\",\ndata: \"b\":1}\n\n",
         {"{\"a\":\"" + big + "\",\"b\":1}"}},
        {"two values",
         "data: \"" + big + "\"\ndata: 2\n\ndata: 3\n\n",
         {"\"" + big + "\"", "2", "3"}},
    };
    for (const auto& c : k_long_cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> cuts;
        // The body is fed in 64 KiB pieces, so the long line spans about 24 feeds before its line
        // feed arrives.
        for (std::size_t at = 65536; at < c.body.size(); at += 65536) {
            cuts.push_back(at);
        }
        EXPECT_EQ(c.want, read_pieces(c.body, cuts));
        EXPECT_EQ(c.want, read_whole(c.body));
    }
}
