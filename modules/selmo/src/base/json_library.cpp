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

// Faults the library's reader would let through: it takes a NUL byte for the end of its input
// (raw NUL is never valid JSON text) and quietly skips a byte order mark (which is not JSON
// whitespace either).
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

// Builds the value from the library's reading events. Members are appended as they come and
// their names settled once per object, where the library's own builder looks each one up.
class Builder {
  public:
    explicit Builder(std::string_view text) : m_text(text) {}

    bool null() { return take(Json(nullptr)); }
    bool boolean(bool value) { return take(Json(value)); }
    bool number_integer(std::int64_t value) { return take(Json(value)); }
    bool number_unsigned(std::uint64_t value) { return take(Json(value)); }
    bool number_float(double value, const std::string& /*text*/) { return take(Json(value)); }
    bool string(std::string& value) { return take(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return take(Json::binary(std::move(value))); }

    bool start_object(std::size_t /*count*/) { return open(true); }
    bool start_array(std::size_t /*count*/) { return open(false); }
    bool key(std::string& name) {
        m_open.back().name = std::move(name);
        return true;
    }

    bool end_object() {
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

    bool end_array() {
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

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& /*token*/, const Exception& ex) {
        // The library prefixes its messages with "[json.exception.parse_error.101] ".
        std::string_view text = ex.what();
        if (text.starts_with("[json.exception.")) {
            if (const auto close = text.find("] "); close != std::string_view::npos) {
                text.remove_prefix(close + 2);
            }
        }
        m_error = shorten_quote(text);
        // Syntax errors name their place; a number out of range does not.
        if (!text.starts_with("parse error")) {
            m_error = position_prefix(m_text, position == 0 ? 0 : position - 1) + m_error;
        }
        return false;
    }

    const std::string& error() const { return m_error; }
    Json& result() { return m_result; }

  private:
    // An object or array being read: where its members or items start on the stacks, and the
    // name of the member whose value comes next.
    struct Open {
        bool object;
        std::size_t base;
        std::string name;
    };

    bool open(bool object) {
        if (m_open.size() >= k_max_json_depth) {
            m_error = "nesting deeper than " + std::to_string(k_max_json_depth) + " levels";
            return false;
        }
        m_open.push_back(
            Open{.object = object, .base = object ? m_members.size() : m_items.size(), .name = {}});
        return true;
    }

    bool take(Json&& value) {
        if (m_open.empty()) {
            m_result = std::move(value);
        } else if (m_open.back().object) {
            m_members.emplace_back(std::move(m_open.back().name), std::move(value));
        } else {
            m_items.push_back(std::move(value));
        }
        return true;
    }

    std::string_view m_text;
    std::vector<Open> m_open;
    std::vector<std::pair<std::string, Json>> m_members;
    std::vector<Json> m_items;
    Json m_result;
    std::string m_error;
};

} // namespace

std::expected<Json, std::string> read_with_library(std::string_view text) {
    if (auto fault = reader_blind_spot(text)) {
        return std::unexpected(std::move(*fault));
    }
    Builder builder(text);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok || !builder.error().empty()) {
        return std::unexpected(builder.error().empty() ? std::string("parse error")
                                                       : builder.error());
    }
    return std::move(builder.result());
}

} // namespace selmo::base
