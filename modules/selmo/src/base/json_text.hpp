#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

// A value held as its compact JSON text, byte for byte what to_text writes of it, instead of as
// a tree: a large structured reply goes from the parsed reply to the output without a tree of
// it ever being built. It is a binary value of a subtype of its own inside a Json (or an array
// led by one, for text held inside a larger string), which no JSON text ever reads as, so it
// travels wherever a Json does; write_json writes it out as it is.

// Holds `text`, compact JSON text as to_text writes it, as a value.
Json written_json(std::vector<std::uint8_t> text);

// Holds the compact JSON text that stands at [offset, offset + size) of `text`, which the value
// keeps whole: a large reply's body becomes the value as it came, without a copy.
Json written_json(std::string text, std::size_t offset, std::size_t size);

// The text of a value made by written_json; nullopt for any other value.
std::optional<std::string_view> written_text(const Json& value);

// `value` as a tree: a written value is read back; any other value comes back as it is.
Json expanded(Json value);

// The string member `name` of `value` when it is an object (a tree or written) that has one;
// nullopt otherwise. A written value is only looked through, never built as a tree.
std::optional<std::string> string_member(const Json& value, std::string_view name);
