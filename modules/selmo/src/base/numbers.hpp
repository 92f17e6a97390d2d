#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace selmo::base {

// True for the ASCII digits 0 to 9, and nothing else.
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An unsigned decimal: an optional '+', then ASCII digits only, at most `max`.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max);

// A signed 64-bit decimal: an optional '+' or '-', then ASCII digits only.
std::optional<std::int64_t> read_integer(std::string_view text);

// A decimal floating-point number: an optional sign, digits with an optional point and an
// optional exponent, or inf, infinity or nan in any letter case. Nothing else, no blanks.
std::optional<double> read_float(std::string_view text);

} // namespace selmo::base
