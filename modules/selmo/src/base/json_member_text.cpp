/*
 * Walks a JSON text with simdjson's on-demand reader and, for the root object or for each object
 * item of a root array, keeps the raw text of the last member with a given name. Each object is
 * scanned once by find_member, and a later match overwrites an earlier one. Any failure to read,
 * and any root that is neither object nor array, discards everything gathered and gives an empty
 * vector.
 */
#include "base/json_member_text.hpp"

#include <simdjson.h>

#include "base/text.hpp"

namespace selmo::base {

namespace {

using simdjson::ondemand::json_type;

// The last member `name` of `object` as written; nullopt when it has none. False when the object
// cannot be read.
bool find_member(simdjson::ondemand::object object, std::string_view name,
                 std::optional<std::string>& found) {
    // The object is read in a single pass in text order, so overwriting `found` on each match
    // leaves the last one.
    for (auto field : object) {
        std::string_view key;
        simdjson::ondemand::value value;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS ||
            field.value().get(value) != simdjson::SUCCESS) {
            return false;
        }
        // Keys are compared unescaped, so a name written with escapes still matches.
        if (key == name) {
            // The token runs up to the next one, blanks included.
            found = std::string(trim(value.raw_json_token()));
        }
    }
    return true;
}

} // namespace

std::vector<std::optional<std::string>> member_texts(std::string_view text, std::string_view name) {
    // simdjson reads past the text's end, so it is given a padded copy.
    const simdjson::padded_string padded(text);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    simdjson::ondemand::value root;
    json_type type{};
    if (parser.iterate(padded).get(document) != simdjson::SUCCESS ||
        document.get_value().get(root) != simdjson::SUCCESS ||
        root.type().get(type) != simdjson::SUCCESS) {
        return {};
    }
    std::vector<std::optional<std::string>> out;
    if (type == json_type::object) {
        simdjson::ondemand::object object;
        if (root.get_object().get(object) != simdjson::SUCCESS ||
            !find_member(object, name, out.emplace_back())) {
            return {};
        }
        return out;
    }
    simdjson::ondemand::array items;
    if (type != json_type::array || root.get_array().get(items) != simdjson::SUCCESS) {
        return {};
    }
    for (auto item : items) {
        simdjson::ondemand::value value;
        json_type item_type{};
        if (item.get(value) != simdjson::SUCCESS ||
            value.type().get(item_type) != simdjson::SUCCESS) {
            return {};
        }
        // An item that is not an object keeps this nullopt slot, so `out` stays aligned with the
        // items.
        auto& found = out.emplace_back();
        simdjson::ondemand::object object;
        if (item_type == json_type::object &&
            (value.get_object().get(object) != simdjson::SUCCESS ||
             !find_member(object, name, found))) {
            return {};
        }
    }
    return out;
}

} // namespace selmo::base
