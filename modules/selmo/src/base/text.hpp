#pragma once

#include <string_view>

namespace selmo::base {

// `text` without ASCII white space at either end.
std::string_view trim(std::string_view text);

// True when `a` and `b` are equal ignoring ASCII letter case.
bool iequals(std::string_view a, std::string_view b);

} // namespace selmo::base
