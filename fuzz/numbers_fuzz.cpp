// The number readers against plain references: digit strings summed in 128 bits for the
// integers, the documented grammar (as a regular expression) and strtod for the floats. The
// first input byte picks the upper bound for read_unsigned; the rest is the text. The text
// split at NUL bytes is also read as an argument list by read_options.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "base/numbers.hpp"
#include "check.hpp"
#include "frontend/options.hpp"
#include "selmo_names.hpp"

namespace {

constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t k_bounds[] = {0, 1, 9, 10, 255, 65535, 1ull << 63, k_max - 1, k_max};

// An optional sign (from `signs`), then one or more digits: the value in 128 bits, saturated
// well past the 64-bit range. Absent for any other text.
std::optional<__int128> reference_decimal(std::string_view text, std::string_view signs) {
    bool negative = false;
    if (!text.empty() && signs.find(text.front()) != std::string_view::npos) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    __int128 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = std::min<__int128>(value * 10 + (c - '0'), __int128{1} << 100);
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> reference_integer(std::string_view text) {
    const auto value = reference_decimal(text, "+-");
    if (!value || *value < std::numeric_limits<std::int64_t>::min() ||
        *value > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

std::optional<std::uint64_t> reference_unsigned(std::string_view text, std::uint64_t max) {
    const auto value = reference_decimal(text, "+");
    if (!value || *value > static_cast<__int128>(max)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*value);
}

// Whether `text` is in the float grammar; absent when the text is too long for std::regex,
// whose matcher recurses once per character.
std::optional<bool> reference_float_grammar(std::string_view text) {
    if (text.size() > 128 || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    static const std::regex decimal(R"([+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    static const std::regex words("[+-]?(inf|infinity|nan)", std::regex::icase);
    const std::string copy(text);
    return std::regex_match(copy, decimal) || std::regex_match(copy, words);
}

bool same_double(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

Args split_at_nul(std::string_view text) {
    Args args;
    for (;;) {
        const auto end = text.find('\0');
        args.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return args;
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint64_t bound = k_bounds[data[0] % std::size(k_bounds)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    FUZZ_CHECK(read_integer(text) == reference_integer(text), "read_integer agrees");
    FUZZ_CHECK(read_unsigned(text, bound) == reference_unsigned(text, bound),
               "read_unsigned agrees");

    const auto number = read_float(text);
    if (const auto in_grammar = reference_float_grammar(text)) {
        FUZZ_CHECK(number.has_value() == *in_grammar, "read_float takes exactly its grammar");
    }
    if (number) {
        const std::string copy(text);
        FUZZ_CHECK(same_double(*number, std::strtod(copy.c_str(), nullptr)),
                   "read_float reads as strtod does");
    }

    const Args args = split_at_nul(text);
    std::uint64_t want = 900;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--timeout") {
            if (i + 1 < args.size()) {
                want = reference_unsigned(args[i + 1], k_max).value_or(900);
            }
            break;
        }
    }
    FUZZ_CHECK(read_options(args).timeout_or(900) == want, "the time-out option agrees");
    return 0;
}
