#include "cli/json.hpp"

namespace {

// Builds the document like the library's own reader, but stops at the nesting limit and keeps
// the reader's error text instead of throwing.
class LimitedReader : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

  public:
    explicit LimitedReader(Json& result) : Base(result, false) {}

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
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& ex) {
        // The library prefixes its messages with "[json.exception.parse_error.101] ".
        std::string_view text = ex.what();
        if (text.starts_with("[json.exception.")) {
            if (const auto close = text.find("] "); close != std::string_view::npos) {
                text.remove_prefix(close + 2);
            }
        }
        m_error = text;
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

    std::size_t m_depth = 0;
    std::string m_error;
};

} // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
    Json result;
    LimitedReader reader(result);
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
