#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace selmo::base {

// Reads one JSON text with the library's reader, for the texts simdjson does not take (see
// read_simd): it describes a fault, and reads the few well-formed texts simdjson leaves to it,
// such as an integer beyond 64 bits, which the library reads as a double. The value is built
// without a lookup per member, so that the time taken is in proportion to the text's length.
// Fails with the library's description of the fault (its line and column, and a short quote of
// the last token read), or with "nesting deeper than 512 levels". Two faults the library's
// reader would let through are refused here too: a byte order mark before the value and a NUL
// byte anywhere.
std::expected<Json, std::string> read_with_library(std::string_view text);

} // namespace selmo::base
