#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace selmo::base {

// Tests on eight bytes at a time, for crossing long runs of text. Each gives a word whose high
// bits flag bytes. The lowest flag is always a true find (a false flag only ever comes above a
// true one), and the lowest byte is the first in memory.
static_assert(std::endian::native == std::endian::little);

inline constexpr std::uint64_t k_byte_ones = 0x0101010101010101;
inline constexpr std::uint64_t k_byte_highs = 0x8080808080808080;

// The eight bytes at `p`, which must all be there.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Flags the bytes equal to `byte`.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (k_byte_ones * byte);
    return (x - k_byte_ones) & ~x & k_byte_highs;
}

// Flags the bytes below `limit`, which is at most 0x80.
inline std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
    return (word - k_byte_ones * limit) & ~word & k_byte_highs;
}

// The place of the first flagged byte of the word loaded from `p`.
inline const char* first_flagged(const char* p, std::uint64_t flags) {
    return p + std::countr_zero(flags) / 8;
}

} // namespace selmo::base
