#include "base/json_simd.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "base/json_object.hpp"
#include "base/numbers.hpp"

namespace selmo::base {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// simdjson reads "-0" as the integer zero, which the library makes signed and every other zero
// unsigned. A text that may hold one is left to the library: "-0" standing alone, not followed
// by more digits, a fraction or an exponent. (Inside a string, such as "take-0", it only costs
// the quick road.)
bool may_hold_negative_zero(std::string_view text) {
    for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
        const std::size_t next = at + 2;
        if (next == text.size()) {
            return true;
        }
        const char c = text[next];
        if (!is_digit(c) && c != '.' && c != 'e' && c != 'E') {
            return true;
        }
    }
    return false;
}

// Reads `text` into `document`; false when simdjson does not take it. Unless `in_place` (there
// is room for simdjson's padding after the text), simdjson reads a padded copy. The parser, with
// that copy and its index of the text, is gone before the caller builds anything: the document
// holds every string.
bool read_document(std::string_view text, bool in_place, simdjson::dom::document& document,
                   element& root) {
    if (may_hold_negative_zero(text)) {
        return false;
    }
    simdjson::dom::parser parser;
    return parser.allocate(text.size(), k_max_json_depth) == simdjson::SUCCESS &&
           document.allocate(text.size()) == simdjson::SUCCESS &&
           parser.parse_into_document(document, text.data(), text.size(), !in_place).get(root) ==
               simdjson::SUCCESS;
}

// Builds trees from a document simdjson has read, as the library's reader builds them.
class Converter {
  public:
    // `room`, when given, is the string the document was read from: the document holds all it
    // needs, so the string's buffer is free to hold a large value built from it.
    explicit Converter(std::optional<std::string> room = std::nullopt) : m_room(std::move(room)) {}

    Json value(element e) {
        switch (e.type()) {
        case element_type::OBJECT:
            return object(e, [this](std::string_view, element member) -> std::optional<Json> {
                return value(member);
            });
        case element_type::ARRAY: {
            const simdjson::dom::array items = e.get_array().value_unsafe();
            Json out = Json::array();
            auto& built = *out.get_ptr<Json::array_t*>();
            built.reserve(items.size());
            for (const element item : items) {
                built.push_back(value(item));
            }
            return out;
        }
        case element_type::STRING:
            return string(e.get_string().value_unsafe());
        case element_type::INT64: {
            // The library's reader makes every integer without a minus sign unsigned.
            const std::int64_t number = e.get_int64().value_unsafe();
            return number >= 0 ? Json(static_cast<std::uint64_t>(number)) : Json(number);
        }
        case element_type::UINT64:
            return Json(e.get_uint64().value_unsafe());
        case element_type::DOUBLE:
            return Json(e.get_double().value_unsafe());
        case element_type::BOOL:
            return Json(e.get_bool().value_unsafe());
        case element_type::NULL_VALUE:
            break;
        }
        return Json(nullptr);
    }

    // A message: the tree of everything but its result's structured content, which is written.
    PeerMessage message(element e) {
        PeerMessage out;
        if (e.type() != element_type::OBJECT) {
            out.value = value(e);
            return out;
        }
        out.value = object(e, [&](std::string_view name, element member) -> std::optional<Json> {
            if (name != "result" || member.type() != element_type::OBJECT) {
                return value(member);
            }
            return object(member, [&](std::string_view inner, element item) -> std::optional<Json> {
                if (inner != "structuredContent") {
                    return value(item);
                }
                out.structured = RawJson::written(item, take_room());
                return std::nullopt;
            });
        });
        return out;
    }

  private:
    // A string that needs at least half of the room is copied into it, which spares a large
    // reply a second buffer of its size.
    Json string(std::string_view text) {
        if (m_room && text.size() >= m_room->capacity() / 2) {
            std::string held = take_room();
            held.assign(text);
            return Json(std::move(held));
        }
        return Json(std::string(text));
    }

    // The room, which is then gone; an empty string when it is gone already.
    std::string take_room() {
        std::string room = std::move(m_room).value_or(std::string());
        m_room.reset();
        return room;
    }

    // The object `e` with its names settled; `convert` gives each kept member's value, or
    // nullopt to leave the member out.
    template <class Convert> Json object(element e, Convert convert) {
        const simdjson::dom::object members = e.get_object().value_unsafe();
        std::vector<std::pair<std::string_view, element>> read;
        read.reserve(members.size());
        for (const auto [name, member] : members) {
            read.emplace_back(name, member);
        }
        const std::size_t kept = settle_repeated_names(std::span(read));
        Json out = Json::object();
        // Built at its final size, each member stored without a lookup.
        auto& built = *out.get_ptr<Json::object_t*>();
        built.reserve(kept);
        for (std::size_t i = 0; i < kept; ++i) {
            if (auto converted = convert(read[i].first, read[i].second)) {
                built.emplace_back(std::string(read[i].first), std::move(*converted));
            }
        }
        return out;
    }

    std::optional<std::string> m_room;
};

// True when a message of the document has members named "method" and "id": it may be a request,
// whose id must be quoted as the text wrote it, which the document has not kept.
bool may_hold_request(element root) {
    const auto may_be = [](element message) {
        simdjson::dom::object members;
        return message.get_object().get(members) == simdjson::SUCCESS &&
               members.at_key("method").error() == simdjson::SUCCESS &&
               members.at_key("id").error() == simdjson::SUCCESS;
    };
    if (root.type() != element_type::ARRAY) {
        return may_be(root);
    }
    const simdjson::dom::array items = root.get_array().value_unsafe();
    for (const element item : items) {
        if (may_be(item)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<Json> read_simd(std::string_view text) {
    simdjson::dom::document document;
    element root;
    if (!read_document(text, false, document, root)) {
        return std::nullopt;
    }
    return Converter().value(root);
}

std::optional<PeerMessages> read_simd_messages(std::string& text) {
    simdjson::dom::document document;
    element root;
    const bool in_place = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
    if (!read_document(text, in_place, document, root) || may_hold_request(root)) {
        return std::nullopt;
    }
    Converter converter(std::move(text));
    PeerMessages out;
    out.batch = root.type() == element_type::ARRAY;
    if (!out.batch) {
        out.messages.push_back(converter.message(root));
        return out;
    }
    const simdjson::dom::array items = root.get_array().value_unsafe();
    out.messages.reserve(items.size());
    for (const element item : items) {
        out.messages.push_back(converter.message(item));
    }
    return out;
}

} // namespace selmo::base
