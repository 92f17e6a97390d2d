/*
 * Reads a verb's arguments: positionals() keeps the words that are not options, skipping the word
 * after any option listed in k_value_options, while option_value() and has_flag() look for exact
 * matches. The number readers check the characters themselves before from_chars or strtod run, so
 * only the strict forms the header describes get through. timeout_from() joins option_value() and
 * read_unsigned().
 */
#include "cli/args.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// An option listed here takes the next element as its value, so positionals() skips that element
// even when it looks positional.
constexpr std::array<std::string_view, 24> k_value_options = {
    "--app",   "--aspect",   "--audio",      "--duration", "--fps",    "--gallery-id",
    "--height", "--id",      "--label",      "--limit",    "--model",  "--name",
    "--note",  "--overlay",  "--project",    "--rate",     "--seconds", "--speed",
    "--timeout", "--trim-end", "--trim-start", "--type",   "--voice",  "--width",
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty text fails, so "+" alone or "" is never a number.
bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_digit);
}

bool equals_lower(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::ranges::equal(text, lower, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Consumes a run of digits from the front of `text`; returns how many there were.
std::size_t skip_digits(std::string_view& text) {
    std::size_t count = 0;
    while (!text.empty() && is_digit(text.front())) {
        text.remove_prefix(1);
        ++count;
    }
    return count;
}

// Accepts "1.", ".5", "1e3" and "2.5E-3". It rejects "." (no digits on either side), "e3", "1e"
// and "1e+" (no exponent digits).
bool is_decimal_number(std::string_view text) {
    const std::size_t whole = skip_digits(text);
    std::size_t fraction = 0;
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        fraction = skip_digits(text);
    }
    if (whole + fraction == 0) {
        return false;
    }
    if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            text.remove_prefix(1);
        }
        if (skip_digits(text) == 0) {
            return false;
        }
    }
    return text.empty();
}

} // namespace

std::vector<std::string> positionals(const Args& args) {
    std::vector<std::string> kept;
    bool skip = false;
    for (const auto& arg : args) {
        if (skip) {
            skip = false;
        } else if (arg.empty() || arg == "-" || arg.front() != '-') {
            kept.push_back(arg);
        } else {
            // An unlisted option is dropped, but its next element stays positional: {"--x", "a"}
            // keeps "a".
            skip = std::ranges::find(k_value_options, arg) != k_value_options.end();
        }
    }
    return kept;
}

std::optional<std::string_view> option_value(const Args& args, std::string_view option) {
    const auto it = std::ranges::find(args, option);
    if (it == args.end() || std::next(it) == args.end()) {
        return std::nullopt;
    }
    return *std::next(it);
}

bool has_flag(const Args& args, std::string_view flag) {
    return std::ranges::find(args, flag) != args.end();
}

std::uint64_t timeout_from(const Args& args, std::uint64_t fallback) {
    const auto value = option_value(args, "--timeout");
    if (!value) {
        return fallback;
    }
    return read_unsigned(*value, std::numeric_limits<std::uint64_t>::max()).value_or(fallback);
}

std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
    // '+' is stripped before the digit check, so "++5" fails. A '-' never passes, so a negative
    // value is never wrapped into a large unsigned one.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (!all_digits(text)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Past 2^64-1, e.g. "18446744073709551616", from_chars reports out of range.
    if (ec != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> read_integer(std::string_view text) {
    // Only this copy loses its sign for the digit check; `text` keeps a '-' for from_chars.
    std::string_view digits = text;
    if (digits.starts_with('+') || digits.starts_with('-')) {
        digits.remove_prefix(1);
    }
    if (!all_digits(digits)) {
        return std::nullopt;
    }
    // from_chars takes a '-' but not a '+'.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "9223372036854775808" (2^63) is out of range and fails here, while "-9223372036854775808"
    // fits.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> read_float(std::string_view text) {
    std::string_view body = text;
    // The sign is noted before stripping, so "-inf" gives negative infinity, while "-nan" gives
    // the same quiet NaN as "nan".
    const bool negative = body.starts_with('-');
    if (body.starts_with('+') || body.starts_with('-')) {
        body.remove_prefix(1);
    }
    if (equals_lower(body, "inf") || equals_lower(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (equals_lower(body, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Checked first because strtod alone would also take leading blanks, hexadecimal and other
    // forms.
    if (!is_decimal_number(body)) {
        return std::nullopt;
    }
    // strtod rounds overflow to infinity and underflow to zero, as a decimal reader should.
    const std::string copy(text);
    // The copy gives strtod a NUL-terminated text that still carries the sign.
    return std::strtod(copy.c_str(), nullptr);
}
