/*
 * Holds read_unsigned, read_integer and read_float from base/numbers.hpp to the same case tables
 * used for the argument helpers. A text is read only when all of it is one number: unsigned values
 * take an optional '+' and a limit that includes max itself, integers take either sign within 64
 * bits, and floats also take dots, exponents and named values.
 */
#include "selmo_names.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "base/numbers.hpp"

namespace {

// The unsigned 64-bit maximum; as the limit in the overflow cases it shows a text one past it is
// refused rather than wrapped.
constexpr std::uint64_t k_u64_max = std::numeric_limits<std::uint64_t>::max();

} // namespace

// The same digits pass or fail by max: 65535 is read and 65536 is not when max is 65535. Any sign
// other than '+' fails, even on zero.
TEST(Numbers, AcceptsPlusAndDigitsUpToTheLimit) {
    const struct {
        const char* text;
        std::uint64_t max;
        std::optional<std::uint64_t> want;
    } k_cases[] = {
        {"0", 65535, 0},
        {"+9500", 65535, 9500},
        {"009500", 65535, 9500},
        {"65535", 65535, 65535},
        {"65536", 65535, std::nullopt},
        {"18446744073709551615", k_u64_max, k_u64_max},
        {"18446744073709551616", k_u64_max, std::nullopt},
        {"", 65535, std::nullopt},
        {"+", 65535, std::nullopt},
        {"-0", 65535, std::nullopt},
        {"+-1", 65535, std::nullopt},
        {" 1", 65535, std::nullopt},
        {"1 ", 65535, std::nullopt},
        {"1a", 65535, std::nullopt},
        {"\xd9\xa3", 65535, std::nullopt}, // ARABIC-INDIC DIGIT THREE
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.want, read_unsigned(c.text, c.max));
    }
}

// Unlike read_unsigned, a minus is allowed and "-0" reads as 0; both int64 limits are read exactly
// and one step past either fails.
TEST(Numbers, AcceptsASignAndDigitsWithin64Bits) {
    const struct {
        const char* text;
        std::optional<std::int64_t> want;
    } k_cases[] = {
        {"0", 0},
        {"+5", 5},
        {"-5", -5},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"5.0", std::nullopt},
        {"1e3", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5x", std::nullopt},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.want, read_integer(c.text));
    }
}

// Out-of-range exponents do not fail: 1e999 gives infinity and 1e-999 gives zero. The names inf,
// infinity and nan are read in any letter case, with a sign.
TEST(Numbers, AcceptsDecimalsAndTheNamedValues) {
    constexpr double k_inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double want;
    } k_cases[] = {
        {"1", 1.0},       {"-2.5", -2.5},        {"+0.25", 0.25},     {"5.", 5.0},
        {".5", 0.5},      {"-.5", -0.5},         {"1e3", 1000.0},     {"1E+3", 1000.0},
        {"2.5e-1", 0.25}, {"007.5", 7.5},        {"1e999", k_inf},    {"-1e999", -k_inf},
        {"1e-999", 0.0},  {"inf", k_inf},        {"INFINITY", k_inf}, {"+Inf", k_inf},
        {"-inf", -k_inf}, {"-Infinity", -k_inf},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.text);
        const auto got = read_float(c.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(c.want, *got);
    }
    // NaN never equals itself, so std::isnan checks these.
    for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
        SCOPED_TRACE(nan);
        const auto got = read_float(nan);
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(std::isnan(*got));
    }
}

// A text is refused when any part of it is not one number or name, so trailing letters, inner
// spaces, a comma, a second dot or a cut-off exponent fail.
TEST(Numbers, RejectsEverythingElse) {
    for (const char* text : {"",          ".",     "+",   "-",   "1e",   "1e+",  "e3",    ".e3",
                             "1.5.2",     "1e3.5", " 1",  "1 ",  "1,5",  "1x",   "0x1p3", "infinit",
                             "infinityx", "nanx",  "+-1", "--1", "in f", "1_000"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::nullopt, read_float(text));
    }
}
