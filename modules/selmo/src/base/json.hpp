#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The document model everywhere: objects keep their members in insertion order.
using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that is read. Writing and copying a document recurse,
// so a hostile peer must not be able to hand over one that is deeper.
inline constexpr std::size_t k_max_json_depth = 512;

// Bytes after a text that the quick reader may read (never change). A caller that has them
// says so, and the text is read where it stands instead of being copied first.
inline constexpr std::size_t k_json_padding = 64;

// The fault parse_json gives when there is no memory for the value.
inline constexpr std::string_view k_json_no_memory = "not enough memory to read it";

// Parses exactly one JSON text (white space around it allowed). A repeated member name keeps
// its first place and takes its last value; integers that fit in 64 bits stay integers (those
// without a sign unsigned), other numbers are doubles. `readable_after` is how many bytes after
// the text may be read. Fails with the reader's description of the fault, which gives its line
// and column, or with the nesting limit. Takes time in proportion to the text's length.
std::expected<Json, std::string> parse_json(std::string_view text, std::size_t readable_after = 0);

// Messages at least this long that simdjson reads keep their structured content as written
// text (see json_text.hpp): a large one then goes out without a tree of it ever being built.
// Below it, the tree costs less than the text and the second look a person's output takes.
inline constexpr std::size_t k_written_from = 64 * 1024;

// As parse_json, for messages another program sent: an escape of a lone UTF-16 surrogate ("\ud83c",
// what JavaScript writes of an emoji cut in half) reads as U+FFFD, as a byte that is not UTF-8
// does, where a document of the user's is refused. The fault described, when there is one, is
// that of the text as it came. `holder`, when given, is a string that holds the text and may be
// given up: when the quick road reads the text, `holder` is released (left empty) before the
// value is built, so that a large text, the reader's copy of its strings and the value are
// never all held at once; on a failure it is left as it was, for a message that quotes it.
// In a text of at least `write_from` bytes that simdjson reads, the "structuredContent" of each
// message's "result" (an object or an array) is kept as written text (json_text.hpp).
std::expected<Json, std::string> parse_peer_json(std::string_view text, std::size_t readable_after,
                                                 std::string* holder = nullptr,
                                                 std::size_t write_from = k_written_from);

// `text` with each escape of a lone UTF-16 surrogate inside its strings written "\ufffd", or
// nullopt when it has none. Every other byte keeps its place.
std::optional<std::string> replace_lone_surrogates(std::string_view text);

// Compact JSON text: no white space between tokens, members in order, UTF-8 written as is,
// floats always with a fraction or exponent, infinity and NaN as null. Bytes that are not
// valid UTF-8 inside strings are written as U+FFFD. A value held as written text (json_text.hpp)
// is that text.
std::string to_text(const Json& value);
