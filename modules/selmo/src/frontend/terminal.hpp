#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace selmo::cli {

// Text for a person at a terminal. Whatever an application, a file or the environment put in
// it, it cannot move the cursor, clear the screen, set the title or the clipboard, or make
// links: control characters are shown, not obeyed.

// `text` with bytes that are not UTF-8 replaced by U+FFFD, and every control character but line
// feed and tab shown in caret notation, as `cat -v` shows them: C0 as "^@" to "^_" (escape
// "^[", carriage return "^M"), DEL as "^?", C1 (U+0080 to U+009F) as "M-^@" to "M-^_".
std::string visible(std::string_view text);

// `text` as visible shows it, on one line: line feeds and tabs become blanks.
std::string one_line(std::string_view text);

// `text` when it is at most `keep` bytes long; else its first `keep` bytes (cut at a character
// boundary) and "... (N more bytes)".
std::string shortened(std::string_view text, std::size_t keep);

// How many terminal columns UTF-8 `text` takes: wide characters (CJK, emoji) two, combining
// marks and zero-width characters none, every other character one.
std::size_t columns_of(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, cut between characters.
std::string_view fit_columns(std::string_view text, std::size_t columns);

} // namespace selmo::cli
