#pragma once

#include <string>
#include <string_view>

namespace selmo::base {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Returns `text` with every maximal ill-formed subsequence replaced by one U+FFFD, the usual
// lossy decoding. Well-formed input comes back unchanged.
std::string repair_utf8(std::string_view text);

} // namespace selmo::base
