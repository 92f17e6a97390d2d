#include "selmo_names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace {

constexpr std::string_view k_fffd = "\xef\xbf\xbd";

std::string fffd(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += k_fffd;
    }
    return out;
}

} // namespace

namespace {

// `text` at the end and in the middle of a text long enough to be checked in bulk, which must
// judge it as a short one is judged.
std::vector<std::string> in_long_texts(const std::string& text) {
    const std::string ascii(3000, 'a');
    return {ascii + text, ascii + text + ascii, text + ascii};
}

} // namespace

TEST(Utf8, AcceptsWellFormedTextAtTheBoundaries) {
    for (const std::string& text : {
             std::string(""),
             std::string("plain ascii\n"),
             std::string("\0", 1),
             std::string("\xc2\x80"),         // U+0080, the first two-byte character
             std::string("\xdf\xbf"),         // U+07FF
             std::string("\xe0\xa0\x80"),     // U+0800
             std::string("\xed\x9f\xbf"),     // U+D7FF, just below the surrogates
             std::string("\xee\x80\x80"),     // U+E000, just above them
             std::string("\xef\xbf\xbf"),     // U+FFFF
             std::string("\xf0\x90\x80\x80"), // U+10000
             std::string("\xf4\x8f\xbf\xbf"), // U+10FFFF, the last code point
             std::string("caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xac"),
         }) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_TRUE(is_valid_utf8(text));
        EXPECT_EQ(text, repair_utf8(text));
        for (const std::string& long_text : in_long_texts(text)) {
            EXPECT_TRUE(is_valid_utf8(long_text));
        }
    }
}

TEST(Utf8, ReplacesEachMaximalIllFormedSubsequence) {
    const struct {
        std::string in;
        std::string out;
    } k_cases[] = {
        {"\x80", fffd(1)},             // lone continuation byte
        {"\xbf\x80", fffd(2)},         // each stray continuation byte on its own
        {"\xc0\xaf", fffd(2)},         // overlong '/'
        {"\xc1\xbf", fffd(2)},         // overlong
        {"\xe0\x80\xaf", fffd(3)},     // overlong three-byte form
        {"\xf0\x80\x80\xaf", fffd(4)}, // overlong four-byte form
        {"\xed\xa0\x80", fffd(3)},     // a surrogate, U+D800
        {"\xf4\x90\x80\x80", fffd(4)}, // above U+10FFFF
        {"\xf5\x80", fffd(2)},         // lead byte that never occurs
        {"\xff", fffd(1)},
        {"ab\xe2\x82", "ab" + fffd(1)}, // cut short at the end
        {"\xe2\x82!", fffd(1) + "!"},   // cut short before a character
        {"\xf0\x9f\x8e", fffd(1)},      // three of a four-byte sequence
        {"\xc3(", fffd(1) + "("},       // the breaking byte is kept
        {"\xe2\x82\xe2\x82\xac", fffd(1) + "\xe2\x82\xac"},
        // The example from the Unicode standard's discussion of U+FFFD substitution.
        // The bytes are 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
        {"a\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
         "a" + fffd(3) + "b" + fffd(1) + "c" + fffd(2) + "d"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_FALSE(is_valid_utf8(c.in));
        for (const std::string& long_text : in_long_texts(c.in)) {
            EXPECT_FALSE(is_valid_utf8(long_text));
        }
        EXPECT_EQ(c.out, repair_utf8(c.in));
        EXPECT_TRUE(is_valid_utf8(repair_utf8(c.in)));
    }
}

TEST(Utf8, APrefixEndsWhereACharacterDoes) {
    const std::string emoji = "\xf0\x9f\x8e\xac"; // four bytes
    const struct {
        std::string text;
        std::size_t most;
        std::string want;
    } k_cases[] = {
        {"", 0, ""},
        {"abc", 3, "abc"},
        {"abc", 9, "abc"},
        {"abcde", 3, "abc"},
        {"abcde", 0, ""},
        {"ab\xc3\xa9z", 3, "ab"},
        {"ab\xc3\xa9z", 4, "ab\xc3\xa9"},
        {"a" + emoji + "z", 1, "a"},
        {"a" + emoji + "z", 2, "a"},
        {"a" + emoji + "z", 3, "a"},
        {"a" + emoji + "z", 4, "a"},
        {"a" + emoji + "z", 5, "a" + emoji},
        // Continuation bytes without a lead: the cut moves back over all of them, and over the
        // character they follow.
        {"\x80\x80\x80", 2, ""},
        {"a\x80\x80\x80", 3, ""},
        {"ab\x80\x80", 3, "a"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " " + std::to_string(c.most));
        EXPECT_EQ(c.want, utf8_prefix(c.text, c.most));
    }
}
