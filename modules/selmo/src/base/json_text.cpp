#include "base/json_text.hpp"

#include <simdjson.h>

namespace {

// The binary subtype that marks written JSON text ("JS").
constexpr std::uint64_t k_written_subtype = 0x4a53;

// The binary subtype that leads an array of [mark, string, offset, size]: written JSON text held
// inside a larger string ("JH").
constexpr std::uint64_t k_held_subtype = 0x4a48;

bool is_mark(const Json& value, std::uint64_t subtype) {
    if (!value.is_binary()) {
        return false;
    }
    const auto& bytes = value.get_binary();
    return bytes.has_subtype() && bytes.subtype() == subtype;
}

} // namespace

Json written_json(std::vector<std::uint8_t> text) {
    return Json::binary(std::move(text), k_written_subtype);
}

Json written_json(std::string text, std::size_t offset, std::size_t size) {
    Json value = Json::array();
    auto& parts = *value.get_ptr<Json::array_t*>();
    parts.reserve(4);
    parts.emplace_back(Json::binary({}, k_held_subtype));
    parts.emplace_back(std::move(text));
    parts.emplace_back(offset);
    parts.emplace_back(size);
    return value;
}

std::optional<std::string_view> written_text(const Json& value) {
    if (is_mark(value, k_written_subtype)) {
        const auto& bytes = value.get_binary();
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    if (value.is_array() && value.size() == 4 && is_mark(value[0], k_held_subtype)) {
        const auto& text = value[1].get_ref<const std::string&>();
        return std::string_view(text).substr(value[2].get<std::size_t>(),
                                             value[3].get<std::size_t>());
    }
    return std::nullopt;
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
