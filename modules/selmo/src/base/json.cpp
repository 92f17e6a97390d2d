/*
 * Reads JSON text into the document model: read_json tries the quick reader first and falls back
 * to the library reader, whose fault description it passes on. Running out of memory in either
 * reader becomes a no_memory fault instead of an exception. parse_json keeps only the description.
 * parse_peer_json retries a failed text once its lone surrogate escapes are rewritten by
 * replace_lone_surrogates.
 */
#include "base/json.hpp"

#include <new>

#include "base/json_library.hpp"
#include "base/json_simd.hpp"

namespace selmo::base {

namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 unit of the escape "\uXXXX" at `at`, or -1 when there is none.
long escaped_unit(std::string_view text, std::size_t at) {
    // An escape needs six bytes (backslash, 'u', four hex digits), so one starting at 3 in a
    // 9-byte text is none.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return -1;
    }
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!is_hex(text[i])) {
            return -1;
        }
        unit = unit * 16 + (text[i] <= '9' ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10);
    }
    return unit;
}

} // namespace

std::expected<Json, JsonFault> read_json(std::string_view text) {
    try {
        if (auto quick = read_simd(text)) {
            return std::move(*quick);
        }
        auto value = read_with_library(text);
        if (!value) {
            return std::unexpected(JsonFault{.description = std::move(value.error())});
        }
        return std::move(*value);
    } catch (const std::bad_alloc&) {
        return std::unexpected(JsonFault{.kind = JsonFault::Kind::no_memory,
                                         .description = std::string(k_json_no_memory)});
    }
}

std::expected<Json, std::string> parse_json(std::string_view text) {
    auto value = read_json(text);
    if (!value) {
        return std::unexpected(std::move(value.error().description));
    }
    return std::move(*value);
}

std::expected<Json, std::string> parse_peer_json(std::string_view text) {
    return read_peer_text(text, parse_json);
}

std::optional<std::string> replace_lone_surrogates(std::string_view text) {
    std::optional<std::string> out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Outside strings only an opening quote matters; structure and numbers are passed over.
        if (!in_string) {
            in_string = c == '"';
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\') {
            continue;
        }
        const long unit = escaped_unit(text, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            ++i; // the escaped character, whatever it is
            continue;
        }
        const long next = escaped_unit(text, i + 6);
        // A high surrogate followed by a low one is a pair; i += 11 plus the loop's ++i passes all
        // 12 bytes.
        if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            i += 11; // a pair: one character
            continue;
        }
        // The copy is made only at the first lone surrogate, so nullopt means there was none.
        if (!out) {
            out.emplace(text);
        }
        // The replacement is also six bytes, so offsets in `out` match `text`; i += 5 plus ++i
        // passes it.
        out->replace(i, 6, "\\ufffd");
        i += 5;
    }
    return out;
}

} // namespace selmo::base
