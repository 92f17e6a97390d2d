#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/peer_message.hpp"

namespace selmo::base {

// Reads one well-formed JSON text with simdjson, the same value the library's reader makes of
// it (number kinds, member order, repeated names). Gives nullopt for anything simdjson does not
// take, which the library's reader is left to describe or read: a fault, a byte order mark, a
// NUL byte, nesting deeper than k_max_json_depth, an integer beyond 64 bits, a number too large
// for a double; and a text that may hold "-0" (simdjson loses its sign, which makes it an
// integer of another kind).
std::optional<Json> read_simd(std::string_view text);

// As read_simd, as a peer's messages (see read_peer_messages): the structured content of each
// message's result is written as RawJson straight from simdjson's document, never built as a
// tree. The text is read where it stands when the string has room for simdjson's padding after
// it, as simdjson reads a string (else it is copied first). Once it is read, `text` is taken
// over (left empty): its buffer is lent to the first string at least half as long, or else to
// the first structured value. Gives nullopt, `text` left as it was, for a text read_simd gives
// nullopt for, and for one that may hold a request (a message with members named "method" and
// "id"): the document does not keep an id as the text wrote it. simdjson's document holds up to
// 24 bytes for each ',', ':', '[' and '{' of the text, besides its strings.
std::optional<PeerMessages> read_simd_messages(std::string& text);

} // namespace selmo::base
