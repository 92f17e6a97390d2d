#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Appends the JSON value at the start of `text` to `out`, when given, and gives its length, when
// its bytes
// are already exactly what to_text writes of the value they hold: no white space, each member
// name once in its object, strings escaped as the library escapes them (and valid UTF-8),
// integers that fit in 64 bits without a leading zero or "-0", doubles in the library's shortest
// form, nesting at most `depth` deep. nullopt for anything else, and for anything in doubt (the
// quick reader and the library then read it as ever); `out` may then hold part of the value.
// Whatever it takes is a valid JSON value, and to_text of it gives these very bytes, so a value
// in this form can go out as it came. Bytes after the value are never read. One pass over the
// value, which is copied as it is read.
std::optional<std::size_t> copy_compact_value(std::string_view text, std::size_t depth,
                                              std::vector<std::uint8_t>* out);
