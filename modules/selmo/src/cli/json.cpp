#include "cli/json.hpp"

#include <algorithm>
#include <optional>

#include "cli/json_reader.hpp"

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

// Builds the document like the library's own reader, but stops at the nesting limit and keeps
// the reader's error text instead of throwing.
class LimitedReader : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

  public:
    LimitedReader(Json& result, std::string_view text) : Base(result, false), m_text(text) {}

    bool start_object(std::size_t count) { return deeper() && Base::start_object(count); }
    bool start_array(std::size_t count) { return deeper() && Base::start_array(count); }
    bool end_object() {
        --m_depth;
        return Base::end_object();
    }
    bool end_array() {
        --m_depth;
        return Base::end_array();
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

  private:
    bool deeper() {
        if (++m_depth > k_max_json_depth) {
            m_error = "nesting deeper than " + std::to_string(k_max_json_depth) + " levels";
            return false;
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_depth = 0;
    std::string m_error;
};

} // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
    // Well-formed text, nearly every reply, takes the quick road; the library's reader decides
    // everything else and describes the fault.
    if (auto quick = read_well_formed(text)) {
        return std::move(*quick);
    }
    if (auto fault = reader_blind_spot(text)) {
        return std::unexpected(std::move(*fault));
    }
    Json result;
    LimitedReader reader(result, text);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &reader,
                                    nlohmann::detail::input_format_t::json, true, false);
    if (!ok || !reader.error().empty()) {
        return std::unexpected(reader.error().empty() ? std::string("parse error")
                                                      : reader.error());
    }
    return result;
}

std::string to_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
