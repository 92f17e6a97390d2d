#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace selmo::base {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Returns `text` with every maximal ill-formed subsequence replaced by one U+FFFD, the usual
// lossy decoding. Well-formed input comes back unchanged.
std::string repair_utf8(std::string_view text);

// The start of `text` that a cut after at most `most` bytes leaves without splitting a character:
// all of `text` when it is no longer, else its first `most` bytes less the lead and continuation
// bytes of a character the cut would split. Never fails.
std::string_view utf8_prefix(std::string_view text, std::size_t most);

} // namespace selmo::base
