/*
 * Tests parse_json and to_text from base/json.hpp. Text is read into Json and written back compact
 * with members in input order. Parse errors name a line and column without the library's exception
 * tag. Nesting stops at k_max_json_depth. Writing turns NaN and infinities into null and replaces
 * invalid UTF-8 in keys and strings.
 */
#include "selmo_names.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace {

// Gives depth opening brackets then as many closing ones, so depth 2 gives "[[]]", a valid
// document nested exactly depth levels.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

TEST(Json, RoundTripsCompactlyInOrder) {
    const struct {
        const char* in;
        const char* out;
    } k_cases[] = {
        {" { \"z\" : 1 , \"a\" : [ true , null , \"x\" ] , \"m\" : { } } ",
         "{\"z\":1,\"a\":[true,null,\"x\"],\"m\":{}}"},
        {"1.0", "1.0"},
        {"1.50", "1.5"},
        {"-0.0", "-0.0"},
        {"1", "1"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xac\"",
         "\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xac\""},
        {"\"\\u00e9\"", "\"\xc3\xa9\""},
        {"\"a\\nb\\t\\\"\\\\\\u0001/\"", "\"a\\nb\\t\\\"\\\\\\u0001/\""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.in);
        const auto doc = parse_json(c.in);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        EXPECT_EQ(c.out, to_text(*doc));
    }
}

// Each expected place only has to appear inside the error, so the message may go on after it, as
// in "number overflow".
TEST(Json, ErrorsNameTheLineAndColumn) {
    const struct {
        const char* text;
        const char* where;
    } k_cases[] = {
        {"", "line 1, column 1"},
        {"{}\n\n  [", "line 3, column 3"},
        {"{\"a\":\n tru}", "line 2, column"},
        {"\"\xff\"", "line 1"},
        // Numbers out of range and a byte order mark are faults with a place too.
        {"{\"a\":1e400}", "line 1, column 10: number overflow"},
        {"[1,\n -1e999]", "line 2, column 7: number overflow"},
        {"\xEF\xBB\xBF{}", "line 1, column 1: syntax error"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const auto doc = parse_json(c.text);
        ASSERT_FALSE(doc.has_value());
        EXPECT_NE(std::string::npos, doc.error().find(c.where)) << doc.error();
        // The library's exception tag is not for users.
        EXPECT_EQ(std::string::npos, doc.error().find("[json.exception")) << doc.error();
    }
}

// The limit itself parses and one level more fails with a fixed message naming 512; a million
// unclosed brackets is refused as well.
TEST(Json, StopsAtTheNestingLimit) {
    EXPECT_TRUE(parse_json(nested_arrays(k_max_json_depth)).has_value());
    const auto deep = parse_json(nested_arrays(k_max_json_depth + 1));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ("nesting deeper than 512 levels", deep.error());
    const auto hostile = parse_json(std::string(1'000'000, '['));
    EXPECT_FALSE(hostile.has_value());

    // Depth is about nesting, not about how many containers there are.
    std::string siblings = "[";
    // The objects side by side reach only three levels (outer array, object, inner array), so a
    // container count twice the limit must not trip the depth check.
    for (std::size_t i = 0; i < 2 * k_max_json_depth; ++i) {
        siblings += i == 0 ? "{\"a\":[]}" : ",{\"a\":[]}";
    }
    siblings += "]";
    EXPECT_TRUE(parse_json(siblings).has_value());
}

// Whole-valued doubles are written with ".0" so they read back as floats, 1e300 in exponent form,
// NaN and both infinities as null, and the integer 3 bare.
TEST(Json, WritesFloatsAndNonFiniteNumbers) {
    Json doc = Json::array();
    doc.push_back(1.0);
    doc.push_back(-2.0);
    doc.push_back(0.1);
    doc.push_back(1e300);
    doc.push_back(std::numeric_limits<double>::quiet_NaN());
    doc.push_back(std::numeric_limits<double>::infinity());
    doc.push_back(-std::numeric_limits<double>::infinity());
    doc.push_back(3);
    EXPECT_EQ("[1.0,-2.0,0.1,1e+300,null,null,null,3]", to_text(doc));
}

// Keys are repaired as well as values, one replacement character for each bad sequence:
// "a\xc3(b\xe2\x82" has two and gets two, while the valid "\xc3\xa9" is kept.
TEST(Json, ReplacesInvalidUtf8InStringsAndKeys) {
    Json doc = Json::object();
    doc["k\xff"] = "a\xc3(b\xe2\x82";
    doc["ok"] = "\xc3\xa9";
    EXPECT_EQ("{\"k\xef\xbf\xbd\":\"a\xef\xbf\xbd(b\xef\xbf\xbd\",\"ok\":\"\xc3\xa9\"}",
              to_text(doc));
}
