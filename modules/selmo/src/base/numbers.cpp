#include "base/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/text.hpp"

namespace selmo::base {

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_digit);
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

std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (!all_digits(text)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> read_integer(std::string_view text) {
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
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> read_float(std::string_view text) {
    std::string_view body = text;
    const bool negative = body.starts_with('-');
    if (body.starts_with('+') || body.starts_with('-')) {
        body.remove_prefix(1);
    }
    if (iequals(body, "inf") || iequals(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (iequals(body, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (!is_decimal_number(body)) {
        return std::nullopt;
    }
    // strtod rounds overflow to infinity and underflow to zero, as a decimal reader should.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

} // namespace selmo::base
