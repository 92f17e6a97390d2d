#pragma once

#include <cstddef>
#include <string_view>

namespace selmo::base {

// `text` without ASCII white space at either end.
std::string_view trim(std::string_view text);

// True when `a` and `b` are equal ignoring ASCII letter case.
bool iequals(std::string_view a, std::string_view b);

// How many edits turn `a` into `b`, ASCII letter case aside: a byte added, dropped or changed, or
// two neighbouring bytes swapped (the optimal string alignment distance). Never fails.
std::size_t edit_distance(std::string_view a, std::string_view b);

} // namespace selmo::base
