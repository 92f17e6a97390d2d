// The trace's lines as the base layer makes them: split where the text's lines end, each with
// its time, exchange and way; and a body cut to what the trace shows of it, with its size.

#include "selmo_names.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/trace.hpp"
#include "trace_lines.hpp"

namespace {

// Lines the sink has been handed, as pairs of each line's start and its text; the sink is a plain
// function, so what it keeps has to live outside it.
std::vector<std::pair<std::string, std::string>> g_trace_kept;

// Copies both views into strings, since they are read after trace has returned.
void keep_trace_line(std::string_view start, std::string_view text) {
    g_trace_kept.emplace_back(start, text);
}

// Traces `text` as exchange 7 into g_trace_kept, the sink set only meanwhile.
std::vector<std::pair<std::string, std::string>> traced_lines(char way, std::string_view text) {
    // Cleared first, so a case sees no lines left over from the one before.
    g_trace_kept.clear();
    trace_to(&keep_trace_line);
    trace(7, way, text);
    // Unset again at once, so no later test, NothingGoesOutWithoutASink among them, finds its
    // lines here.
    trace_to(nullptr);
    return std::move(g_trace_kept);
}

} // namespace

// A CRLF or a lone LF ends a line, a CR alone does not, and a text that stops mid-line still gives
// that line: "POST /mcp HTTP/1.1\r\nHost: h\r\n\r\n" gives the two head lines and one empty one.
TEST(Trace, EachLineOfTheTextIsOneLineWithItsTimeExchangeAndWay) {
    const struct {
        const char* name;
        char way;
        std::string text;
        std::vector<std::string> lines;
    } k_cases[] = {
        {"a head as libcurl sends it",
         '>',
         "POST /mcp HTTP/1.1\r\nHost: h\r\n\r\n",
         {"POST /mcp HTTP/1.1", "Host: h", ""}},
        {"one head line as libcurl reads it", '<', "HTTP/1.1 200 OK\r\n", {"HTTP/1.1 200 OK"}},
        {"the blank line that ends a head", '<', "\r\n", {""}},
        {"a body without a line end", '<', R"({"id":1})", {R"({"id":1})"}},
        {"lines that end with LF alone", '<', "data: a\ndata: b\n\n", {"data: a", "data: b", ""}},
        {"a CR that ends no line stays", '<', "a\rb\r\n", {"a\rb"}},
        {"libcurl's words", '*', "  Trying 127.0.0.1:9...\n", {"  Trying 127.0.0.1:9..."}},
        {"nothing", '<', "", {}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const auto lines = traced_lines(c.way, c.text);
        ASSERT_EQ(c.lines.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& [start, text] = lines[i];
            EXPECT_EQ(c.lines[i], text);
            // A blank between the way and the text, none after the way of an empty line.
            EXPECT_EQ(text.empty() ? ' ' : c.way, start[start.size() - 2]) << start;
            // Joined again, each line must read back as exchange 7 with its way and its text.
            const auto read = read_traced_line(start + text);
            ASSERT_TRUE(read.has_value()) << start << text;
            EXPECT_EQ(7u, read->exchange);
            EXPECT_EQ(c.way, read->way);
            EXPECT_EQ(text, read->text);
        }
    }
}

TEST(Trace, NothingGoesOutWithoutASink) {
    trace_to(nullptr);
    EXPECT_FALSE(tracing());
    g_trace_kept.clear();
    trace(1, '>', "GET / HTTP/1.1\r\n");
    EXPECT_TRUE(g_trace_kept.empty());
}

// The first number is checked only as at least 1, since other tests may already have drawn
// numbers.
TEST(Trace, ExchangesAreNumberedInTheOrderAsked) {
    const unsigned first = next_exchange();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(first + 1, next_exchange());
}

TEST(Trace, ABodyPastWhatIsShownIsCutWhereACharacterStartsWithItsSize) {
    const std::string e_acute = "\xc3\xa9";
    const struct {
        const char* name;
        std::string start;
        std::size_t total;
        std::string want;
    } k_cases[] = {
        {"all of it, within the bound", "abcd", 4, "abcd"},
        {"all of it, at the bound", "abcdefgh", 8, "abcdefgh"},
        {"past the bound", "abcdefghij", 10, "abcdefgh ... (10 bytes in all)"},
        {"the bound inside a character", "abcdefg" + e_acute + "x", 10,
         "abcdefg ... (10 bytes in all)"},
        {"the bound after a character", "abcdef" + e_acute + "x", 9,
         "abcdef" + e_acute + " ... (9 bytes in all)"},
        {"only the start of a longer body at hand", "abcdefghi", 5000,
         "abcdefgh ... (5000 bytes in all)"},
        {"the start of a short body at hand", "abc", 5, "abc ... (5 bytes in all)"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The bound is 8 bytes. In "abcdefg" + é + "x", é takes bytes 7 and 8, so a cut at 8 would
        // split it and the cut falls back to 7; the size is added whenever the total is more than
        // what is shown, even when all of the start at hand is shown, as with "abc" of 5.
        EXPECT_EQ(c.want, trace_cut(c.start, c.total, 8));
    }
}
