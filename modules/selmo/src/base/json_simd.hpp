#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/json.hpp"

// Reads one well-formed JSON text with simdjson, the same value the library's reader makes of
// it (number kinds, member order, repeated names). Gives nullopt for anything simdjson does not
// take: a fault, a byte order mark, a NUL byte, nesting deeper than k_max_json_depth, an integer
// beyond 64 bits, a number too large for a double; and for a text that may hold "-0". The
// text is read in place when `readable_after` is at least k_json_padding, else copied. When the
// text is read, `release`, when given (the string `text` views), is emptied before the value is
// built. A text of at least `write_from` bytes is read as messages: the structured content of
// each message's result, when an object or an array, is written as text (json_text.hpp) straight
// from the parsed text, never built as a tree.
std::optional<Json> read_simd(std::string_view text, std::size_t readable_after,
                              std::string* release = nullptr,
                              std::size_t write_from = static_cast<std::size_t>(-1));
