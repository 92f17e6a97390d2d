#pragma once

#include "selmo_names.hpp"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

// One line of the trace as standard error has it: "12:00:00.123 [2] > text", or "12:00:00.123
// [2] >" for an empty text.
struct TracedLine {
    unsigned exchange = 0;
    char way = ' ';
    std::string text;
};

// `line` read as a line of the trace (any time of day, the way '>', '<' or '*'); nullopt when it
// is not in that form.
inline std::optional<TracedLine> read_traced_line(std::string_view line) {
    constexpr std::string_view k_time = "00:00:00.000";
    if (line.size() < k_time.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < k_time.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (k_time[i] == '0' ? !digit : line[i] != k_time[i]) {
            return std::nullopt;
        }
    }
    line.remove_prefix(k_time.size());
    if (!line.starts_with(" [")) {
        return std::nullopt;
    }
    line.remove_prefix(2);
    TracedLine read;
    std::size_t digits = 0;
    for (; digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])) != 0;
         ++digits) {
        read.exchange = read.exchange * 10 + static_cast<unsigned>(line[digits] - '0');
    }
    line.remove_prefix(digits);
    if (digits == 0 || !line.starts_with("] ") || line.size() < 3 ||
        std::string_view("<>*").find(line[2]) == std::string_view::npos) {
        return std::nullopt;
    }
    read.way = line[2];
    line.remove_prefix(3);
    // An empty text has no blank before it; a text is never empty after one.
    if (!line.empty() && (line.size() < 2 || line[0] != ' ')) {
        return std::nullopt;
    }
    read.text = line.empty() ? "" : line.substr(1);
    return read;
}
