#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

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
