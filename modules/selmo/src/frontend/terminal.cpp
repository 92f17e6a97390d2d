/*
 * Makes text safe to show on a terminal and measures it in columns. visible repairs UTF-8 and then
 * rewrites control code points in caret notation; one_line flattens that result onto a single
 * line, and shortened cuts text by bytes. columns_of and fit_columns add up per-character widths.
 * Each of these walks the text one code point at a time with next_code_point, and width lookups
 * binary-search two range tables that must stay sorted by first and must not overlap.
 */
#include "frontend/terminal.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/utf8.hpp"

namespace selmo::cli {

namespace {

// The code point of the UTF-8 sequence at the start of valid `text`, and its length.
std::pair<std::uint32_t, std::size_t> next_code_point(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    // The lead byte gives the length, and the mask keeps its payload bits: for "→" (E2 86 92),
    // length is 3 and the mask is 0x0F, giving 0x2. The two trail bytes then build
    // (0x2<<6|0x06)<<6|0x12 = 0x2192. A sequence cut short at the end of the text returns only the
    // bytes that are there, so callers never step past the end.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length && i < text.size(); ++i) {
        code = (code << 6) | (byte(i) & 0x3F);
    }
    return {code, std::min(length, text.size())};
}

struct Range {
    std::uint32_t first;
    std::uint32_t last;
};

// upper_bound finds the first range starting above `code`, so only the range just before it can
// hold `code`. For 0x0301 that is {0x0300, 0x036F}, which matches.
bool in(const Range* begin, const Range* end, std::uint32_t code) {
    const auto found = std::upper_bound(
        begin, end, code, [](std::uint32_t c, const Range& r) { return c < r.first; });
    return found != begin && code <= std::prev(found)->last;
}

// Marks that combine with the character before them, and characters that take no room.
constexpr Range k_zero_width[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x0610, 0x061A},   {0x064B, 0x065F},
    {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},   {0x0900, 0x0903},   {0x093A, 0x094F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},   {0x20D0, 0x20FF},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF}, {0xE0000, 0xE007F}, {0xE0100, 0xE01EF},
};

// East Asian wide and full-width characters, and emoji shown as wide.
constexpr Range k_wide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F3FA},
    {0x1F400, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D},
    {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// The zero-width table is checked first, so a code point listed in both tables counts as 0.
std::size_t width_of(std::uint32_t code) {
    if (in(std::begin(k_zero_width), std::end(k_zero_width), code)) {
        return 0;
    }
    return in(std::begin(k_wide), std::end(k_wide), code) ? 2 : 1;
}

void append_caret(std::string& out, std::uint32_t control) {
    out += '^';
    // Adding 0x40 maps C0 onto '@' to '_': escape 0x1B becomes "^[" and carriage return 0x0D
    // becomes "^M".
    out += control == 0x7F ? '?' : static_cast<char>(control + 0x40);
}

} // namespace

std::string visible(std::string_view raw) {
    // Repairing first means next_code_point only ever sees valid sequences. A lone C1 byte becomes
    // U+FFFD here, and only a properly encoded C1 code point reaches the branch below.
    const std::string text = base::repair_utf8(raw);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = next_code_point(std::string_view(text).substr(i));
        if ((code < 0x20 && code != '\n' && code != '\t') || code == 0x7F) {
            append_caret(out, code);
        } else if (code >= 0x80 && code <= 0x9F) {
            out += "M-";
            append_caret(out, code - 0x80);
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string one_line(std::string_view text) {
    std::string shown = visible(text);
    // Replacing byte by byte is enough, because line feed and tab bytes never occur inside a
    // multibyte UTF-8 sequence.
    for (char& c : shown) {
        if (c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return shown;
}

std::string shortened(std::string_view text, std::size_t keep) {
    if (text.size() <= keep) {
        return std::string(text);
    }
    const std::string_view kept = base::utf8_prefix(text, keep);
    // The count covers what the cut dropped. For 500 bytes with keep 400, a prefix cut back to 399
    // bytes at a character boundary reports 101 more bytes. The suffix makes the result longer
    // than `keep`.
    return std::string(kept) + "... (" + std::to_string(text.size() - kept.size()) + " more bytes)";
}

std::size_t columns_of(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = next_code_point(text.substr(i));
        columns += width_of(code);
        i += length;
    }
    return columns;
}

// Stops before the first character that would push the total past `columns`. With "漢字a" and 3
// columns, 漢 uses 2 and 字 would make 4, so only 漢's 3 bytes are returned. Zero-width marks after
// the last character that fits are kept.
std::string_view fit_columns(std::string_view text, std::size_t columns) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = next_code_point(text.substr(i));
        used += width_of(code);
        if (used > columns) {
            return text.substr(0, i);
        }
        i += length;
    }
    return text;
}

} // namespace selmo::cli
