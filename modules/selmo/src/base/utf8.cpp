#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

#include <simdjson.h>

namespace selmo::base {

namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Texts at least this long are checked with simdjson's validator.
constexpr std::size_t k_validated_in_bulk = 1024;

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed. `good` receives how
// many bytes form the maximal prefix of a valid sequence, so the caller can skip exactly those.
std::size_t sequence_at(std::string_view text, std::size_t pos, std::size_t& good) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    good = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size()) {
            return 0;
        }
        const std::uint8_t next = byte(pos + i);
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi) {
            return 0;
        }
        good = i + 1;
    }
    return length;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    // simdjson's validator takes the same rules, many bytes at a time: on long texts it is the
    // quicker by far, and on short ones its dispatch costs more than it saves.
    if (text.size() >= k_validated_in_bulk) {
        return simdjson::validate_utf8(text.data(), text.size());
    }
    std::size_t pos = 0;
    std::size_t good = 0;
    while (pos < text.size()) {
        std::uint64_t eight = 0;
        if (text.size() - pos >= sizeof eight) {
            std::memcpy(&eight, text.data() + pos, sizeof eight);
            if ((eight & 0x8080808080808080) == 0) {
                pos += sizeof eight;
                continue;
            }
        }
        if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t length = sequence_at(text, pos, good);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string repair_utf8(std::string_view text) {
    if (is_valid_utf8(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t pos = 0;
    std::size_t good = 0;
    while (pos < text.size()) {
        const std::size_t length = sequence_at(text, pos, good);
        if (length == 0) {
            out += k_replacement;
            pos += good;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t most) {
    if (text.size() <= most) {
        return text;
    }
    // Back to the start of the character the cut would split.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

} // namespace selmo::base
