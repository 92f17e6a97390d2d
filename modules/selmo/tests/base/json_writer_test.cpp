// The one writer must write exactly what the JSON library's own writer writes, for every kind of
// value, whether it gathers the text (to_text) or hands it to a sink in pieces.

#include "selmo_names.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/json_writer.hpp"
#include "string_sink.hpp"

namespace {

std::string library(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

TEST(JsonWriter, WritesWhatTheLibraryWrites) {
    std::string every_ascii;
    for (int c = 0; c < 128; ++c) {
        every_ascii += static_cast<char>(c);
    }
    Json bad_key = Json::object();
    bad_key["ok"] = 1;
    bad_key["bad \xff key"] = "bad \xc3 value";
    const Json k_cases[] = {
        nullptr, true, false, 0, -1, std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(), 1.0, -0.0, 0.1, 1e300, 5e-324, 1.5e-7,
        std::nan(""), INFINITY, -INFINITY, "", every_ascii,
        "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80",
        // Not UTF-8: the library's replacement rules.
        "bad \xff\xfe utf8 \xc3", "\xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x80",
        // Longer than a piece, escapes at both ends of a run of eight bytes.
        std::string(100000, 'x') + "\n\"\\\x01 tail", "12345678\"12345678\\", Json::array(),
        Json::object(), Json::parse(R"({"a":[1,{"b":null},[]],"":"","\u00e9":{},"n":-2.5e-10})"),
        bad_key, Json::binary({1, 2, 3})};
    for (const auto& value : k_cases) {
        SCOPED_TRACE(library(value).substr(0, 80));
        EXPECT_EQ(library(value), written(value));
        EXPECT_EQ(library(value), to_text(value));
    }
}

TEST(JsonWriter, WritesRandomStringsAsTheLibraryDoes) {
    std::mt19937 random(20260316);
    const std::string k_pieces[] = {
        "a",        "long run of plain text ", "\"",   "\\",      "\n", "\x1f", "\x7f",
        "\xc3\xa9", "\xf0\x9f\x98\x80",        "\xff", "\xe2\x80"};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const std::size_t n = random() % 40;
        for (std::size_t i = 0; i < n; ++i) {
            text += k_pieces[random() % std::size(k_pieces)];
        }
        const Json value = {{"text", text}, {text, Json::array({text, 1})}};
        ASSERT_EQ(library(value), written(value)) << testing::PrintToString(text);
    }
}
