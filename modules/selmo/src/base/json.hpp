#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace selmo {

// The document model everywhere: objects keep their members in insertion order.
using Json = nlohmann::ordered_json;

} // namespace selmo

namespace selmo::base {

// Deepest nesting of arrays and objects that is read. Writing and copying a document recurse,
// so a hostile peer must not be able to hand over one that is deeper.
inline constexpr std::size_t k_max_json_depth = 512;

// The fault parse_json gives when there is no memory for the value.
inline constexpr std::string_view k_json_no_memory = "not enough memory to read it";

// Why a text could not be read: it is no JSON text the reader takes, or there was no memory for
// its value (which a caller may report as the system does).
struct JsonFault {
    enum class Kind { malformed, no_memory };
    Kind kind = Kind::malformed;
    // The reader's description, or k_json_no_memory.
    std::string description;
};

// As parse_json, the fault with its kind.
std::expected<Json, JsonFault> read_json(std::string_view text);

// Parses exactly one JSON text (white space around it allowed). A repeated member name keeps
// its first place and takes its last value; integers that fit in 64 bits stay integers (those
// without a sign unsigned), other numbers are doubles. Fails with the reader's description of
// the fault, which gives its line and column, or with the nesting limit. Takes time in
// proportion to the text's length.
std::expected<Json, std::string> parse_json(std::string_view text);

// As parse_json, for messages another program sent: an escape of a lone UTF-16 surrogate
// ("\ud83c", what JavaScript writes of an emoji cut in half) reads as U+FFFD, as a byte that is
// not UTF-8 does, where a document of the user's is refused. The fault described, when there is
// one, is that of the text as it came.
std::expected<Json, std::string> parse_peer_json(std::string_view text);

// `text` with each escape of a lone UTF-16 surrogate inside its strings written "\ufffd", or
// nullopt when it has none. Every other byte keeps its place.
std::optional<std::string> replace_lone_surrogates(std::string_view text);

// Reads a text another program sent with `read` (a reader of one JSON text, such as parse_json,
// that fails with a description of the fault) as parse_peer_json reads it: as it came, and once
// more with its lone surrogate escapes replaced when that fails. The fault given is that of the
// text as it came.
template <class Text, class Read> auto read_peer_text(Text& text, Read read) {
    auto value = read(text);
    if (value) {
        return value;
    }
    // Rare enough to be looked for only once the text has failed.
    if (auto repaired = replace_lone_surrogates(text)) {
        if (auto second = read(*repaired)) {
            return second;
        }
    }
    return value;
}

// Compact JSON text, as JsonWriter writes it (json_writer.hpp): no white space between tokens,
// members in order, UTF-8 written as is, floats always with a fraction or exponent, infinity and
// NaN as null, bytes that are not valid UTF-8 inside strings as U+FFFD.
std::string to_text(const Json& value);

} // namespace selmo::base
