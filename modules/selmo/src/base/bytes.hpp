#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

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

// Flags the control characters (bytes below 0x20).
inline std::uint64_t bytes_control(std::uint64_t word) {
    return (word - k_byte_ones * 0x20) & ~word & k_byte_highs;
}

// Flags the bytes of 0x80 and above.
inline std::uint64_t bytes_high(std::uint64_t word) {
    return word & k_byte_highs;
}

// The place of the first flagged byte of the word loaded from `p`.
inline const char* first_flagged(const char* p, std::uint64_t flags) {
    return p + std::countr_zero(flags) / 8;
}

// The first byte in [p, end) that JSON text cannot hold as it is inside a string (a quote, a
// backslash or a control character), or `end`; `high` is set when a byte before it is 0x80 or
// above. Sixteen bytes at a time where the processor has SSE2, then eight, then one.
[[gnu::always_inline]] inline const char* find_json_special(const char* p, const char* end,
                                                           bool& high) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i highest_control = _mm_set1_epi8(0x1F);
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A byte is a control character when the larger of it and 0x1F is 0x1F.
        const __m128i control =
            _mm_cmpeq_epi8(_mm_max_epu8(bytes, highest_control), highest_control);
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(special));
        const auto highs = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (found != 0) {
            high |= (highs & (found ^ (found - 1)) & ~found) != 0;
            return p + std::countr_zero(found);
        }
        high |= highs != 0;
    }
#endif
    for (; end - p >= 8; p += 8) {
        const std::uint64_t word = load_word(p);
        if (const std::uint64_t flags =
                bytes_control(word) | bytes_equal(word, '"') | bytes_equal(word, '\\')) {
            const char* const at = first_flagged(p, flags);
            for (; p != at; ++p) {
                high |= static_cast<unsigned char>(*p) >= 0x80;
            }
            return at;
        }
        high |= bytes_high(word) != 0;
    }
    for (; p != end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\'; ++p) {
        high |= static_cast<unsigned char>(*p) >= 0x80;
    }
    return p;
}

// Buffers at least this large are worth backing with huge pages.
inline constexpr std::size_t k_huge_buffer = 1024 * 1024;

// Room to reserve past a large buffer that is to be backed with huge pages: address space only,
// so that the buffer's end, past its last 2 MiB boundary, lies in a whole huge page as well.
inline constexpr std::size_t k_huge_slack = 2 * 1024 * 1024;

// Asks the kernel to back the untouched buffer at `data` with huge pages where it can, so that
// filling a buffer of many megabytes costs a few page faults instead of thousands. Only the
// 2 MiB-aligned inside of the buffer is advised; nothing else changes, and a refusal is harmless.
inline void advise_huge_pages(const void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t k_huge_page = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + k_huge_page - 1) & ~(k_huge_page - 1);
    const std::uintptr_t end = (start + size) & ~(k_huge_page - 1);
    if (end > begin) {
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
}

// Reserves room in `buffer` for `size` bytes about to be filled once, front to back: a large
// buffer takes a huge page's slack and is advised to use huge pages.
template <class Buffer> void reserve_for_filling(Buffer& buffer, std::size_t size) {
    if (size < k_huge_buffer) {
        buffer.reserve(size);
        return;
    }
    buffer.reserve(size + k_huge_slack);
    advise_huge_pages(buffer.data(), buffer.capacity());
}

// Appends `text` to a byte buffer, as bytes of the vector's own type, so that the copy is one
// move of memory (from chars, it would be one byte at a time).
inline void append_bytes(std::vector<std::uint8_t>& buffer, std::string_view text) {
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    buffer.insert(buffer.end(), bytes, bytes + text.size());
}

// Gives the memory pages that lie wholly inside [begin, end) back to the system. Their contents
// are lost (on Linux they read as zeros if touched again) but they stay mapped: for a large
// buffer that is read once from front to back, so that what has been read stops counting
// against the process. A refusal is harmless.
inline void give_back_pages(const void* begin, const void* end) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    static const auto k_page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first =
        (reinterpret_cast<std::uintptr_t>(begin) + k_page - 1) & ~(k_page - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(k_page - 1);
    if (last > first) {
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
#else
    (void)begin;
    (void)end;
#endif
}
