// UTF-8 checking and repair against an independent decoder: the decoding algorithm of the
// WHATWG Encoding Standard, which replaces each maximal ill-formed subsequence by one U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "check.hpp"
#include "selmo_names.hpp"

namespace {

// The decoded text, with a U+FFFD for each error, and whether any error was met.
struct Decoded {
    std::string text;
    bool had_errors = false;
};

// Encodes one code point in the fewest bytes, e.g. U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void append_code_point(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

Decoded whatwg_decode(std::string_view bytes) {
    Decoded out;
    // Appends the UTF-8 bytes of U+FFFD and marks the input as ill-formed.
    const auto error = [&] {
        out.text += "\xEF\xBF\xBD";
        out.had_errors = true;
    };
    std::uint32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    // The allowed range for the next continuation byte; it is narrowed only for the second byte
    // after E0, ED, F0 and F4, to shut out overlong forms, surrogates and code points above
    // U+10FFFF.
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (needed == 0) {
            if (byte <= 0x7F) {
                out.text += static_cast<char>(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                lower = byte == 0xE0 ? 0xA0 : 0x80;
                upper = byte == 0xED ? 0x9F : 0xBF;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                lower = byte == 0xF0 ? 0x90 : 0x80;
                upper = byte == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                error();
            }
            continue;
        }
        // A byte out of range ends the partial sequence with a single U+FFFD and is then read
        // again as a new lead, so "\xE2A" decodes to U+FFFD followed by "A".
        if (byte < lower || byte > upper) {
            code_point = 0;
            needed = 0;
            seen = 0;
            lower = 0x80;
            upper = 0xBF;
            error();
            // `i` is at least 1 here, since a lead byte came before.
            --i; // the byte starts over
            continue;
        }
        // Only the second byte has narrowed bounds; each later continuation byte takes the full 80
        // to BF range.
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            append_code_point(out.text, code_point);
            code_point = 0;
            needed = 0;
            seen = 0;
        }
    }
    // A sequence cut off at the end of the input, such as a final F0 90, gives one U+FFFD.
    if (needed != 0) {
        error();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Decoded want = whatwg_decode(input);
    const bool valid = is_valid_utf8(input);
    FUZZ_CHECK(valid == !want.had_errors, "is_valid_utf8 agrees with the reference decoder");

    const std::string repaired = repair_utf8(input);
    FUZZ_CHECK(repaired == want.text, "repair_utf8 gives the reference decoder's text");
    FUZZ_CHECK(is_valid_utf8(repaired), "repaired text is valid UTF-8");
    if (valid) {
        FUZZ_CHECK(repaired == input, "valid text comes back unchanged");
    }
    return 0;
}
