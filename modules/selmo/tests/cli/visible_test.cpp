// Text made safe for a terminal, in-process: every control character shown the one way, the
// rest untouched; cutting and fitting by characters and columns.

#include "selmo_names.hpp"

#include <string>

#include <gtest/gtest.h>

#include "frontend/terminal.hpp"

TEST(Visible, ShowsEveryControlCharacterOneWay) {
    const struct {
        std::string text;
        std::string want;
    } k_cases[] = {
        {"plain text, caf\xc3\xa9 \xe2\x80\x94 ok", "plain text, caf\xc3\xa9 \xe2\x80\x94 ok"},
        {"line\nfeed\tand tab", "line\nfeed\tand tab"},
        {std::string("\0\x01\x07\x08\x0b\x0c\x0d\x1b\x1f", 9), "^@^A^G^H^K^L^M^[^_"},
        {"\x7f", "^?"},
        {"\xc2\x80\xc2\x9b\xc2\x9f", "M-^@M-^[M-^_"},
        // The first characters past the controls stay as they are.
        {"\x20\x7e\xc2\xa0\xc2\xbf", "\x20\x7e\xc2\xa0\xc2\xbf"},
        // Bytes that are not UTF-8 are replaced first: a lone 0x9B is no C1 control here.
        {"a\x9b"
         "b\xff",
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(c.want, visible(c.text));
    }
}

TEST(Visible, CutsBetweenCharactersAndSaysHowMuchIsLeft) {
    EXPECT_EQ("short", shortened("short", 5));
    EXPECT_EQ("abc... (2 more bytes)", shortened("abcde", 3));
    // "é" is two bytes: a cut inside it moves before it.
    EXPECT_EQ("ab... (4 more bytes)", shortened("ab\xc3\xa9"
                                                "cd",
                                                3));
    EXPECT_EQ("ab\xc3\xa9... (2 more bytes)", shortened("ab\xc3\xa9"
                                                        "cd",
                                                        4));
}

TEST(Visible, CountsWideAndCombiningCharacters) {
    const struct {
        std::string text;
        std::size_t columns;
    } k_cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xc2\xb7", 1},                 // middle dot
        {"e\xcc\x81", 1},                // e and a combining acute accent
        {"\xe8\xa1\xa8\xe7\xa4\xba", 4}, // two CJK ideographs
        {"\xf0\x9f\x98\x80", 2},         // an emoji
        {"\xe2\x80\x8b", 0},             // zero width space
        {"\xea\xb0\x80", 2},             // a Hangul syllable
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(c.columns, columns_of(c.text));
    }
    EXPECT_EQ("ab", fit_columns("ab\xe8\xa1\xa8", 3));
    EXPECT_EQ("ab\xe8\xa1\xa8", fit_columns("ab\xe8\xa1\xa8", 4));
    EXPECT_EQ("e\xcc\x81x", fit_columns("e\xcc\x81xy", 2));
}
