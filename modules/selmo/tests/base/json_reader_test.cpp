// The reader against the library's own: every text it takes must come out exactly as the
// library reads it (kinds of numbers, float bits, member order, repeated keys), and every text
// the library refuses, or reads by rules of its own, must be refused. simdjson's quick road is
// held to the same on every text it takes.

#include "selmo_names.hpp"

#include <cstring>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/json_simd.hpp"
#include "json_random.hpp"

namespace {

bool same(const Json& a, const Json& b) {
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (a.is_object() || a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if ((a.is_object() && i.key() != j.key()) || !same(*i, *j)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

std::optional<Json> library(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

// What the program reads of `text`.
std::optional<Json> read_well_formed(const std::string& text) {
    auto value = parse_json(text);
    return value ? std::optional<Json>(std::move(*value)) : std::nullopt;
}

void expect_as_library(const std::string& text) {
    SCOPED_TRACE(testing::PrintToString(text));
    if (const auto simd = read_simd(text)) {
        const auto slow = library(text);
        ASSERT_TRUE(slow.has_value());
        EXPECT_TRUE(same(*simd, *slow)) << simd->dump() << " vs " << slow->dump();
    }
    const auto quick = read_well_formed(text);
    const auto slow = library(text);
    ASSERT_TRUE(quick.has_value());
    ASSERT_TRUE(slow.has_value());
    EXPECT_TRUE(same(*quick, *slow)) << quick->dump() << " vs " << slow->dump();
}

} // namespace

TEST(JsonReader, GivesTheLibrarysValue) {
    const std::string k_cases[] = {
        "0",
        "-0",
        "1",
        "-1",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1.0",
        "-0.0",
        "1e2",
        "1E+2",
        "1e-2",
        "0.1",
        "4.9e-324",
        "1e-400",
        "123456789012345678901234567890",
        "true",
        "false",
        "null",
        R"("")",
        R"("a\"b\\c\/d\b\f\n\r\t")",
        R"("\u0000\u001f\u00e9\u20AC\ud83d\ude00")",
        "\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80\"",
        "\"\x7f\"",
        "[]",
        "{}",
        " [ 1 , 2 ] ",
        "\t\r\n{\"a\":1}\n",
        R"({"a":1,"b":2,"a":3})",
        R"({"a":{"x":1},"b":0,"a":[2]})",
        R"({"items":[{"id":"x","n":1,"ok":true,"v":null,"f":1.5}],"k":{}})",
        std::string(512, '[') + std::string(512, ']'),
        "\"" + std::string(100000, 'x') + "\\n\\\"\"",
    };
    for (const auto& text : k_cases) {
        expect_as_library(text);
    }
}

TEST(JsonReader, LeavesEverythingElseToTheLibrary) {
    const std::string k_cases[] = {
        "",
        " ",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e+",
        "tru",
        "nul",
        "[1,]",
        "{\"a\":1,}",
        "{a:1}",
        "[1 2]",
        "{\"a\" 1}",
        "\"abc",
        "\"abc\\",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\ud83d\"",
        "\"\\ude00\"",
        "\"\\ud83d\\u0041\"",
        "\"a\nb\"",
        std::string("\"a\0b\"", 5),
        "\"\xc3\"",
        "\"\xc0\x80\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xff\"",
        "1e400",
        "-1e400",
        "[1]x",
        "{} {}",
        // The library skips a byte order mark and stops at a NUL byte; those are its to read.
        "\xef\xbb\xbf{}",
        std::string("{}\0junk", 7),
        // Deeper than the nesting limit.
        std::string(513, '[') + std::string(513, ']'),
    };
    for (const auto& text : k_cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(read_well_formed(text).has_value());
        EXPECT_FALSE(read_simd(text).has_value());
    }
}

TEST(JsonReader, AgreesWithTheLibraryOnRandomTexts) {
    std::mt19937 random(20260316);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = json_random::random_text(random, 0);
        expect_as_library(text);
        // A damaged copy: whatever the quick reader takes, the library reads the same way.
        std::string damaged = text;
        damaged[random() % damaged.size()] = "\"\\{}[],:0e.-\x80 "[random() % 15];
        if (const auto simd = read_simd(damaged)) {
            const auto slow = library(damaged);
            ASSERT_TRUE(slow.has_value()) << testing::PrintToString(damaged);
            EXPECT_TRUE(same(*simd, *slow)) << testing::PrintToString(damaged);
        }
        if (const auto quick = read_well_formed(damaged)) {
            const auto slow = library(damaged);
            ASSERT_TRUE(slow.has_value()) << testing::PrintToString(damaged);
            EXPECT_TRUE(same(*quick, *slow)) << testing::PrintToString(damaged);
        }
    }
}
