// The event-stream reader on its own: which lines count, how the data lines of one event are put
// together, which fields are kept for a resumption, and that the way the body is cut into pieces
// never changes the events.

#include "selmo_names.hpp"

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "suite/event_stream.hpp"

namespace {

// Feeds `body` cut at the given offsets (ascending) and returns each event's data.
std::vector<std::string> events_in_pieces(std::string_view body,
                                          const std::vector<std::size_t>& cuts) {
    std::vector<std::string> events;
    EventStream stream([&](Event event) {
        if (event.data) {
            events.push_back(std::move(*event.data));
        }
    });
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        stream.feed(body.substr(from, cut - from));
        from = cut;
    }
    stream.feed(body.substr(from));
    stream.finish();
    return events;
}

std::vector<std::string> events_of(std::string_view body) {
    return events_in_pieces(body, {});
}

struct StreamCase {
    const char* name;
    std::string body;
    std::vector<std::string> want;
};

const std::vector<StreamCase> k_streams = {
    {"event lines, space or none after data:",
     "event: message\ndata: {\"a\":1}\n\nevent: message\ndata:{\"b\":2}\n\n",
     {R"({"a":1})", R"({"b":2})"}},
    {"CRLF line ends with id and retry lines",
     "id: 1\r\nevent: message\r\ndata: {\"a\":1}\r\n\r\nretry: 10\r\ndata: {\"b\":2}\r\n\r\n",
     {R"({"a":1})", R"({"b":2})"}},
    {"the data lines of one event, joined, trimmed, an indented line left out",
     "data: {\"a\":\ndata:  [1,  \n data: x\ndata: 2]}\n\n",
     {"{\"a\":\n[1,\n2]}"}},
    {"an empty data line inside the event",
     "data: {\"a\":\ndata:\ndata: 1}\n\n",
     {"{\"a\":\n\n1}"}},
    {"no blank lines: one event to the end",
     "data: {\"a\":1}\ndata: {\"b\":2}\n",
     {"{\"a\":1}\n{\"b\":2}"}},
    {"a blank line ends the event, so halves stay apart",
     "data: {\"a\":\n\ndata: 1}\n\n",
     {"{\"a\":", "1}"}},
    {"only lower-case data: in the first column counts",
     "DATA: {\"a\":1}\n data: {\"b\":2}\nData:{\"c\":3}\n: data: {\"d\":4}\ndata: {\"e\":5}\n\n",
     {R"({"e":5})"}},
    {"last line without a line feed",
     "data: {\"a\":1}\n\ndata: {\"b\":2}",
     {R"({"a":1})", R"({"b":2})"}},
    {"CRLF at the very end, lone CR before it", "data: 1\r\n\r\ndata: 2\r\r\n", {"1", "2"}},
    {"lines ended by CR alone", "data: 1\r\rdata: 2\r\rdata: 3", {"1", "2", "3"}},
    {"invalid UTF-8 in the data",
     "data: \"a\xff"
     "b\"\n\n",
     {"\"a\uFFFDb\""}},
    {"invalid UTF-8 on a later line",
     "data: {\"a\":\ndata: \"x\xffy\"}\n\n",
     {"{\"a\":\n\"x\uFFFDy\"}"}},
    {"nothing but comments and blanks", ": keepalive\n\n\n: keepalive\n", {}},
    {"a priming event: an id and empty data", "id: e0\nretry: 200\ndata:\n\n", {""}},
    {"a byte order mark at the start is passed over",
     "\xEF\xBB\xBF"
     "data: 1\n\n",
     {"1"}},
    {"one later is not",
     "data: 1\n\n\xEF\xBB\xBF"
     "data: 2\n\n",
     {"1"}},
    {"a lone byte order mark", "\xEF\xBB\xBF", {}},
};

} // namespace

TEST(EventStream, ReadsEachEventsData) {
    for (const auto& c : k_streams) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, events_of(c.body));
    }
}

TEST(EventStream, PiecesGiveTheEventsOfTheWhole) {
    std::mt19937 random(20260316);
    for (const auto& c : k_streams) {
        SCOPED_TRACE(c.name);
        const auto whole = events_of(c.body);
        // Every single cut, then one byte at a time.
        std::vector<std::size_t> every;
        for (std::size_t at = 0; at <= c.body.size(); ++at) {
            EXPECT_EQ(whole, events_in_pieces(c.body, {at})) << "cut at " << at;
            every.push_back(at);
        }
        EXPECT_EQ(whole, events_in_pieces(c.body, every)) << "byte by byte";
        // Random pieces.
        for (int round = 0; round < 20; ++round) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = 0; at <= c.body.size(); ++at) {
                if (random() % 4 == 0) {
                    cuts.push_back(at);
                }
            }
            EXPECT_EQ(whole, events_in_pieces(c.body, cuts)) << "round " << round;
        }
    }
}

// What a resumption needs: the last "id:" and "retry:" fields, as the stream wrote them.
TEST(EventStream, KeepsTheLastIdAndRetry) {
    const struct {
        const char* name;
        std::string body;
        std::optional<std::string> id;
        std::optional<std::uint64_t> retry;
    } k_cases[] = {
        {"none", "data: 1\n\n", std::nullopt, std::nullopt},
        {"the last of several", "id: a\ndata: 1\n\nid: b\n\n", "b", std::nullopt},
        {"an id with no event after it", "data: 1\n\nid: c\n", "c", std::nullopt},
        {"one blank after the colon is dropped, the others kept", "id:  x \n", " x ", std::nullopt},
        {"an empty id stands for none", "id: a\nid:\n", "", std::nullopt},
        {"an id holding NUL is passed over", std::string("id: a\nid: b\0c\n", 14), "a",
         std::nullopt},
        {"retry in milliseconds", "retry: 250\nretry: 300\n", std::nullopt, 300},
        {"a retry that is not all digits is passed over", "retry: 250\nretry: 3x\nretry: +4\n",
         std::nullopt, 250},
        {"a retry past 64 bits is passed over", "retry: 99999999999999999999\n", std::nullopt,
         std::nullopt},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        EventStream stream([](Event) {});
        stream.feed(c.body);
        stream.finish();
        EXPECT_EQ(c.id, stream.last_id());
        EXPECT_EQ(c.retry, stream.retry());
    }
}

// An event counts when it is complete: a stream cut inside one (no finish) leaves the id and retry
// of the last complete event, whatever of the next one had come.
TEST(EventStream, AnEventCountsWhenItEnds) {
    const std::string body = "retry: 300\nid: e1\ndata: 1\n\nretry: 900\nid: e2\ndata: 2\n\n";
    const std::size_t second = body.find("retry: 900");
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<Event> events;
        EventStream stream([&](Event event) { events.push_back(std::move(event)); });
        stream.feed(std::string_view(body).substr(0, cut));
        const std::size_t complete = cut == body.size() ? 2 : cut >= second ? 1 : 0;
        ASSERT_EQ(complete, events.size());
        EXPECT_EQ(complete == 0 ? std::nullopt
                                : std::optional<std::string>(complete == 1 ? "e1" : "e2"),
                  stream.last_id());
        EXPECT_EQ(complete == 0 ? std::nullopt
                                : std::optional<std::uint64_t>(complete == 1 ? 300 : 900),
                  stream.retry());
    }
}

// Events are handed on with their own id, one that has an id and no data too.
TEST(EventStream, EachEventComesWithItsOwnId) {
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> got;
    EventStream stream([&](Event event) { got.emplace_back(event.id, event.data); });
    stream.feed("id: e0\n\ndata: a\n\nid: e1\ndata: b\n\n: comment\n\n");
    stream.finish();
    const decltype(got) want = {{"e0", std::nullopt}, {std::nullopt, "a"}, {"e1", "b"}};
    EXPECT_EQ(want, got);
}

// What the size limit bounds is an event's data: the field's name does not count, the line breaks
// joining its lines do, and so does a whole line of another field.
TEST(EventStream, TheHeldSizeIsTheEventsData) {
    const struct {
        const char* name;
        std::string pending;
        std::size_t want;
    } k_cases[] = {
        {"a data line under way", "data: abc", 3},
        {"without the blank", "data:abc", 3},
        {"a second line of the event", "data: abc\ndata: de", 6},
        {"a whole line of data", "data: abc\n", 3},
        {"a comment line under way", ": keepalive", 11},
        {"nothing left once the event ended", "data: abc\n\n", 0},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        EventStream stream([](Event) {});
        stream.feed(c.pending);
        EXPECT_EQ(c.want, stream.held());
    }
}

// A data line too long to copy (a large answer) becomes the event's data as it stands; the lines
// after it in the same event are still joined to it.
TEST(EventStream, ALongLineJoinsTheLinesAfterIt) {
    const std::string big(3 * 1024 * 1024 / 2, 'x');
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> want;
    } k_long_cases[] = {
        {"one event",
         "data: {\"a\":\"" + big + "\",  \ndata: \"b\":1}\n\n",
         {"{\"a\":\"" + big + "\",\n\"b\":1}"}},
        {"two events",
         "data:  \"" + big + "\"\ndata: 2\n\ndata: 3\n\n",
         {"\"" + big + "\"\n2", "3"}},
    };
    for (const auto& c : k_long_cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> cuts;
        for (std::size_t at = 65536; at < c.body.size(); at += 65536) {
            cuts.push_back(at);
        }
        EXPECT_EQ(c.want, events_in_pieces(c.body, cuts));
        EXPECT_EQ(c.want, events_of(c.body));
    }
}
