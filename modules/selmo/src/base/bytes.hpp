#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Buffers at least this large are worth backing with huge pages.
inline constexpr std::size_t k_huge_buffer = 1024 * 1024;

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
