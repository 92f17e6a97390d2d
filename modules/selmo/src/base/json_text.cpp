#include "base/json_text.hpp"

#include "base/json_skip.hpp"

namespace {

// The string a JSON text is, when it is one: a name or a value written with its quotes.
std::optional<std::string> read_string(std::string_view text) {
    if (text.size() < 2 || text.front() != '"') {
        return std::nullopt;
    }
    if (text.find('\\') == std::string_view::npos) {
        return std::string(text.substr(1, text.size() - 2));
    }
    auto value = parse_json(text);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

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
    // Written text is compact, with each name once: the members are crossed, not read, up to
    // the one asked for, and only its value is read.
    const char* const end = text->data() + text->size();
    for (const char* at = text->data() + 1; at != end && *at == '"';) {
        const char* const name_end = skip_json_string(at, end);
        if (name_end == nullptr || name_end == end || *name_end != ':') {
            return std::nullopt;
        }
        const char* const member = name_end + 1;
        const char* const member_end = skip_json_value(member, end);
        if (member_end == nullptr) {
            return std::nullopt;
        }
        const std::string_view written_name(at, static_cast<std::size_t>(name_end - at));
        if (read_string(written_name) == name) {
            return read_string(std::string_view(member, static_cast<std::size_t>(member_end - member)));
        }
        if (member_end == end || *member_end != ',') {
            return std::nullopt;
        }
        at = member_end + 1;
    }
    return std::nullopt;
}
