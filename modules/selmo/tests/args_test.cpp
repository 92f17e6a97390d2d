/*
 * Tests the argument helpers from cli/args.hpp with tables that pair an input with the result it
 * must give. They cover positionals, option_value, timeout_from and the readers read_unsigned,
 * read_integer and read_float. Across them, options match only by their exact spelling, and only
 * the first occurrence counts. A value option takes the element after it whatever that element is,
 * and a number is read only when the whole text is one.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/args.hpp"

namespace {

// The largest 64-bit unsigned value: as a limit and as an expected result, it shows no digit is
// lost at the top of the range.
constexpr std::uint64_t k_u64_max = std::numeric_limits<std::uint64_t>::max();

} // namespace

// Positionals come back in their original order: in the first case --timeout goes with its 30 and
// --json goes alone, leaving a.json and b.
TEST(Positionals, KeepsWordsAndDropsOptionsWithTheirValues) {
    const struct {
        Args args;
        std::vector<std::string> want;
    } k_cases[] = {
        {{"a.json", "--timeout", "30", "--json", "b"}, {"a.json", "b"}},
        // A value option standing last takes nothing else with it.
        {{"x", "--name"}, {"x"}},
        // The element after a value option goes, whatever it looks like.
        {{"--name", "--json", "x"}, {"x"}},
        {{"--overlay", "{}", "--type", "", "y"}, {"y"}},
        // Words that begin with '-' are flags; "-" and "" are not.
        {{"-a", "-5", "-", "", "--"}, {"-", ""}},
        // An unknown option and a bare flag are dropped alone.
        {{"--bogus", "kept", "--draft", "too", "--local", "also"}, {"kept", "too", "also"}},
        // Only the exact spelling of a value option skips the next element.
        {{"--name=x", "a", "--NAME", "b", "-name", "c"}, {"a", "b", "c"}},
        {{}, {}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(c.want, positionals(c.args));
    }
}

// With {option, "value", "kept"} only "kept" may remain, so an option the parser did not know as
// taking a value would leave "value" behind and fail here.
TEST(Positionals, EveryValueOptionSkipsItsValue) {
    const char* const k_value_options[] = {
        "--app",     "--aspect",   "--audio",      "--duration", "--fps",     "--gallery-id",
        "--height",  "--id",       "--label",      "--limit",    "--model",   "--name",
        "--note",    "--overlay",  "--project",    "--rate",     "--seconds", "--speed",
        "--timeout", "--trim-end", "--trim-start", "--type",     "--voice",   "--width",
    };
    for (const char* option : k_value_options) {
        SCOPED_TRACE(option);
        EXPECT_EQ(std::vector<std::string>{"kept"}, positionals({option, "value", "kept"}));
    }
    // Bare flags of the verbs take no value.
    for (const char* flag : {"--json", "--draft", "--local", "--describe", "-x"}) {
        SCOPED_TRACE(flag);
        // Here the word after the flag stays, and "-x", which no verb reads, is treated the same
        // as the known bare flags.
        EXPECT_EQ(std::vector<std::string>{"value"}, positionals({flag, "value"}));
    }
}

// The value is the element right after the first exact match, even when it looks like an option or
// is empty; an option standing last gives nothing.
TEST(OptionValue, TakesTheElementAfterTheFirstExactOccurrence) {
    const struct {
        Args args;
        std::optional<std::string> want;
    } k_cases[] = {
        {{"--name", "a", "--name", "b"}, "a"},
        {{"x", "--name", "--json"}, "--json"},
        {{"--name", ""}, ""},
        {{"--name", "-"}, "-"},
        {{"x", "--name"}, std::nullopt},
        {{}, std::nullopt},
        // No equals form, no abbreviation, no other letter case.
        {{"--name=a", "b"}, std::nullopt},
        {{"--nam", "a"}, std::nullopt},
        {{"--NAME", "a"}, std::nullopt},
        // A value that is itself the option does not count as an occurrence.
        {{"--label", "--name", "--name", "c"}, "--name"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto got = option_value(c.args, "--name");
        // Converting to std::optional<std::string> keeps absence and an empty value apart:
        // {"--name", ""} must give "" while {"x", "--name"} gives nullopt.
        EXPECT_EQ(c.want, got ? std::optional<std::string>(*got) : std::nullopt);
    }
}

// A plain unsigned value after the first --timeout is used, including 0 and the full 64-bit
// maximum. Anything else gives the fallback: no value, a sign other than '+', spaces, units,
// decimals, hex or one past the maximum.
TEST(TimeoutFrom, ReadsTheFirstOccurrenceOrFallsBack) {
    const struct {
        Args args;
        std::uint64_t want;
    } k_cases[] = {
        {{}, 900},
        {{"--timeout"}, 900},
        {{"--timeout", "30"}, 30},
        {{"--timeout", "+45"}, 45},
        {{"--timeout", "0"}, 0},
        {{"--timeout", "0045"}, 45},
        {{"--timeout", "18446744073709551615"}, k_u64_max},
        {{"--timeout", "45s"}, 900},
        {{"--timeout", "-5"}, 900},
        {{"--timeout", ""}, 900},
        {{"--timeout", "4.5"}, 900},
        {{"--timeout", "+"}, 900},
        {{"--timeout", "++4"}, 900},
        {{"--timeout", " 45"}, 900},
        {{"--timeout", "45 "}, 900},
        {{"--timeout", "1e3"}, 900},
        {{"--timeout", "0x10"}, 900},
        {{"--timeout", "18446744073709551616"}, 900},
        {{"--timeout", "99999999999999999999"}, 900},
        {{"--timeout", "--json"}, 900},
        {{"--timeout=30"}, 900},
        // Only the first occurrence counts, even when its value is bad.
        {{"--timeout", "x", "--timeout", "30"}, 900},
        {{"--timeout", "10", "--timeout", "30"}, 10},
        {{"a.json", "--json", "--timeout", "5"}, 5},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // No accepted case here reads as 900, so each case expecting 900 shows the text was
        // refused and not read.
        EXPECT_EQ(c.want, timeout_from(c.args, 900));
    }
}

// Only an optional '+' followed by ASCII digits is read, and max itself is allowed: with 65535 as
// max, 65535 passes and 65536 fails. 18446744073709551616 must be refused, not wrapped.
TEST(ReadUnsigned, AcceptsPlusAndDigitsUpToTheLimit) {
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

// One '+' or '-' is allowed, and both ends of the int64 range are read exactly, though the
// magnitude of the minimum exceeds the maximum; one step past either end fails.
TEST(ReadInteger, AcceptsASignAndDigitsWithin64Bits) {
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

// Floats also take a bare leading or trailing dot, exponents in either letter case, and inf,
// infinity or nan in any case with a sign. An exponent out of range does not fail: 1e999 gives
// infinity and 1e-999 gives zero.
TEST(ReadFloat, AcceptsDecimalsAndTheNamedValues) {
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
    // NaN never compares equal to itself, so these are checked with std::isnan.
    for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
        SCOPED_TRACE(nan);
        const auto got = read_float(nan);
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(std::isnan(*got));
    }
}

// Each text is refused because some of it is not part of one number or name: a bare sign or dot, a
// cut-off exponent, a second dot, spaces, a comma, an underscore, hex or extra letters.
TEST(ReadFloat, RejectsEverythingElse) {
    for (const char* text : {"",          ".",     "+",   "-",   "1e",   "1e+",  "e3",    ".e3",
                             "1.5.2",     "1e3.5", " 1",  "1 ",  "1,5",  "1x",   "0x1p3", "infinit",
                             "infinityx", "nanx",  "+-1", "--1", "in f", "1_000"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::nullopt, read_float(text));
    }
}
