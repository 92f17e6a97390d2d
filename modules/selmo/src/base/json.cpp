#include "base/json.hpp"

#include "base/json_library.hpp"
#include "base/json_simd.hpp"

std::expected<Json, std::string> parse_json(std::string_view text, std::size_t readable_after) {
    // Well-formed text, nearly every reply and document, takes the quick road; the library's
    // reader decides everything else (and reads integers beyond 64 bits) and describes faults.
    if (auto quick = read_simd(text, readable_after)) {
        return std::move(*quick);
    }
    return read_with_library(text);
}

std::expected<Json, std::string> parse_json_releasing(std::string& holder, std::string_view text) {
    const auto readable_after =
        static_cast<std::size_t>(holder.data() + holder.capacity() - (text.data() + text.size()));
    if (auto quick = read_simd(text, readable_after, &holder)) {
        return std::move(*quick);
    }
    return read_with_library(text);
}

std::string to_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
