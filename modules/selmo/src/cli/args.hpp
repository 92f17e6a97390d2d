#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A verb's arguments: the process arguments after the verb, options and values included.
using Args = std::vector<std::string>;

// The positional arguments in order: everything that is not an option, where "-" and the empty
// string count as positional and the element after a value-taking option is skipped.
std::vector<std::string> positionals(const Args& args);

// The value of `option`: the element after its first exact occurrence. Absent when the option
// is missing or stands last (later occurrences are then not looked at).
std::optional<std::string_view> option_value(const Args& args, std::string_view option);

// True when some element is exactly `flag`.
bool has_flag(const Args& args, std::string_view flag);

// The time-out in seconds from "--timeout" ('+' and digits only, within 64 bits), else
// `fallback`. A bad value is never reported.
std::uint64_t timeout_from(const Args& args, std::uint64_t fallback);

// An unsigned decimal: an optional '+', then ASCII digits only, at most `max`.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max);

// A signed 64-bit decimal: an optional '+' or '-', then ASCII digits only.
std::optional<std::int64_t> read_integer(std::string_view text);

// A decimal floating-point number: an optional sign, digits with an optional point and an
// optional exponent, or inf, infinity or nan in any letter case. Nothing else, no blanks.
std::optional<double> read_float(std::string_view text);
