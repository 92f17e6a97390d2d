#include "base/json_skip.hpp"

#include <cstddef>
#include <cstring>

const char* skip_json_string(const char* p, const char* end) {
    const char* from = p + 1;
    for (;;) {
        const void* found = std::memchr(from, '"', static_cast<std::size_t>(end - from));
        if (found == nullptr) {
            return nullptr;
        }
        const char* const quote = static_cast<const char*>(found);
        const char* before = quote;
        while (before != from && before[-1] == '\\') {
            --before;
        }
        if ((quote - before) % 2 == 0) {
            return quote + 1;
        }
        from = quote + 1;
    }
}

const char* skip_json_value(const char* p, const char* end) {
    std::size_t open = 0;
    while (p != end) {
        const char c = *p;
        if (c == '"') {
            p = skip_json_string(p, end);
            if (p == nullptr) {
                return nullptr;
            }
            if (open == 0) {
                return p;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            ++open;
        } else if (c == '}' || c == ']') {
            if (open == 0) {
                return p;
            }
            if (--open == 0) {
                return p + 1;
            }
        } else if (open == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            return p;
        }
        ++p;
    }
    return open == 0 ? p : nullptr;
}
