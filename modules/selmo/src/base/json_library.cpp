#include "base/json_library.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/json_object.hpp"

namespace selmo::base {

namespace {

// The reader quotes the last token it read ("last read: '...'"), which may be megabytes long.
std::string shorten_quote(std::string_view text) {
    constexpr std::string_view k_quote = "last read: '";
    constexpr std::size_t k_keep = 60;
    const auto start = text.find(k_quote);
    const auto end = text.rfind('\'');
    if (start == std::string_view::npos || end == std::string_view::npos ||
        end < start + k_quote.size() + k_keep) {
        return std::string(text);
    }
    const std::size_t from = start + k_quote.size();
    return std::string(text.substr(0, from + k_keep)) + "..." + std::string(text.substr(end));
}

// "parse error at line L, column C: " for the byte at offset `at`, as the reader words it.
std::string position_prefix(std::string_view text, std::size_t at) {
    const std::string_view before = text.substr(0, std::min(at, text.size()));
    const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
    const auto last_newline = before.rfind('\n');
    const std::size_t column =
        before.size() - (last_newline == std::string_view::npos ? 0 : last_newline + 1) + 1;
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": ";
}

} // namespace

std::string too_deep() {
    return "nesting deeper than " + std::to_string(k_max_json_depth) + " levels";
}

std::string library_fault(std::string_view text, std::size_t position, std::string_view what) {
    // The library prefixes its messages with "[json.exception.parse_error.101] ".
    if (what.starts_with("[json.exception.")) {
        if (const auto close = what.find("] "); close != std::string_view::npos) {
            what.remove_prefix(close + 2);
        }
    }
    std::string fault = shorten_quote(what);
    // Syntax errors name their place; a number out of range does not.
    if (!what.starts_with("parse error")) {
        fault = position_prefix(text, position == 0 ? 0 : position - 1) + fault;
    }
    return fault;
}

// The library's reader takes a NUL byte for the end of its input (raw NUL is never valid JSON
// text) and quietly skips a byte order mark (which is not JSON whitespace either).
std::optional<std::string> reader_blind_spot(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return position_prefix(text, 0) + "syntax error - byte order mark before the value";
    }
    const auto at = text.find('\0');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return position_prefix(text, at) + "syntax error - NUL byte in the text";
}

bool TreeBuilder::end_object() {
    const std::size_t base = m_open.back().base;
    m_open.pop_back();
    const std::span run(m_members.begin() + static_cast<std::ptrdiff_t>(base), m_members.end());
    const std::size_t kept = settle_repeated_names(run);
    Json out = Json::object();
    auto& settled = *out.get_ptr<Json::object_t*>();
    settled.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        settled.emplace_back(std::move(run[i].first), std::move(run[i].second));
    }
    m_members.resize(base);
    return take(std::move(out));
}

bool TreeBuilder::end_array() {
    const std::size_t base = m_open.back().base;
    m_open.pop_back();
    const auto first = m_items.begin() + static_cast<std::ptrdiff_t>(base);
    Json out = Json::array();
    auto& settled = *out.get_ptr<Json::array_t*>();
    settled.reserve(m_items.size() - base);
    settled.insert(settled.end(), std::make_move_iterator(first),
                   std::make_move_iterator(m_items.end()));
    m_items.erase(first, m_items.end());
    return take(std::move(out));
}

bool TreeBuilder::open(bool object) {
    if (m_open.size() >= k_max_json_depth) {
        m_error = too_deep();
        return false;
    }
    m_open.push_back(
        Open{.object = object, .base = object ? m_members.size() : m_items.size(), .name = {}});
    return true;
}

bool TreeBuilder::take(Json&& value) {
    if (m_open.empty()) {
        m_result = std::move(value);
    } else if (m_open.back().object) {
        m_members.emplace_back(std::move(m_open.back().name), std::move(value));
    } else {
        m_items.push_back(std::move(value));
    }
    return true;
}

std::expected<Json, std::string> read_with_library(std::string_view text) {
    TreeBuilder builder(text);
    if (auto fault = read_events(text, text.begin(), text.end(), builder)) {
        return std::unexpected(std::move(*fault));
    }
    return std::move(builder.result());
}

} // namespace selmo::base
