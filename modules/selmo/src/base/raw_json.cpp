#include "base/raw_json.hpp"

#include <simdjson.h>

#include "base/json_writer.hpp"

namespace selmo::base {

RawJson RawJson::written(const Json& value) {
    return RawJson(to_text(value));
}

RawJson RawJson::written(const simdjson::dom::element& value, std::string room) {
    JsonWriter writer(std::move(room));
    writer.document_value(value);
    std::string text = writer.take();
    if (text.capacity() / 2 > text.size()) {
        text.shrink_to_fit();
    }
    return RawJson(std::move(text));
}

std::optional<std::string> RawJson::string_member(std::string_view name) const {
    if (!m_text.starts_with('{')) {
        return std::nullopt;
    }
    // The writer wrote each name of an object once, so the first one found is the only one.
    simdjson::dom::parser parser;
    std::string_view found;
    if (parser.parse(m_text).at_key(name).get_string().get(found) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return std::string(found);
}

std::string to_text(const RawJson& value) {
    return value.text();
}

} // namespace selmo::base
