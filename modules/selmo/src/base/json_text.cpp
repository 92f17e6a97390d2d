#include "base/json_text.hpp"

#include <simdjson.h>

namespace {

// The binary subtype that marks written JSON text ("JS").
constexpr std::uint64_t k_written_subtype = 0x4a53;

} // namespace

Json written_json(std::vector<std::uint8_t> text) {
    return Json::binary(std::move(text), k_written_subtype);
}

std::optional<std::string_view> written_text(const Json& value) {
    if (!value.is_binary()) {
        return std::nullopt;
    }
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != k_written_subtype) {
        return std::nullopt;
    }
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Json expanded(Json value) {
    if (const auto text = written_text(value)) {
        if (auto tree = parse_json(*text)) {
            return std::move(*tree);
        }
    }
    return value;
}

std::optional<std::string> string_member(const Json& value, std::string_view name) {
    if (value.is_object()) {
        const auto found = value.find(name);
        if (found != value.end() && found->is_string()) {
            return found->get<std::string>();
        }
        return std::nullopt;
    }
    const auto text = written_text(value);
    if (!text || text->empty() || text->front() != '{') {
        return std::nullopt;
    }
    // Written text has each name once, so the first match is the member.
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    std::string_view member;
    if (parser.parse(text->data(), text->size()).get(object) != simdjson::SUCCESS ||
        object[name].get(member) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return std::string(member);
}
