#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The document model everywhere: objects keep their members in insertion order.
using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that is read. Writing and copying a document recurse,
// so a hostile peer must not be able to hand over one that is deeper.
inline constexpr std::size_t k_max_json_depth = 512;

// Parses exactly one JSON text (white space around it allowed). Fails with the reader's
// description of the fault, which gives its line and column, or with the nesting limit.
std::expected<Json, std::string> parse_json(std::string_view text);

// Compact JSON text: no white space between tokens, members in order, UTF-8 written as is,
// floats always with a fraction or exponent, infinity and NaN as null. Bytes that are not
// valid UTF-8 inside strings are written as U+FFFD.
std::string to_text(const Json& value);
