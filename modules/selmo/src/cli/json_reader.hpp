#pragma once

#include <optional>
#include <string_view>

#include "cli/json.hpp"

// Reads one well-formed JSON text (blanks around it allowed) straight into a value: the same
// value, member order, number kinds and all, that the library's reader makes of it, at a
// fraction of its cost on large replies. Gives nullopt for anything it does not take (a fault,
// a byte order mark, a NUL byte, nesting deeper than k_max_json_depth, a number too large for a
// double); the caller then asks the library's reader, which decides and describes the fault.
std::optional<Json> read_well_formed(std::string_view text);
