#include "base/json_writer.hpp"

#include <array>
#include <charconv>
#include <span>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "base/bytes.hpp"
#include "base/json_object.hpp"
#include "base/raw_json.hpp"
#include "base/utf8.hpp"

namespace selmo::base {

namespace {

// The library's own text of a value: what every byte here must match.
std::string library_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The bytes a JSON string cannot hold as they are: the control characters, the quote and the
// backslash.
constexpr std::array<bool, 256> k_escaped = [] {
    std::array<bool, 256> escaped{};
    for (std::size_t byte = 0; byte < 0x20; ++byte) {
        escaped[byte] = true;
    }
    escaped['"'] = true;
    escaped['\\'] = true;
    return escaped;
}();

} // namespace

std::string to_text(const Json& value) {
    JsonWriter writer;
    writer.value(value);
    return writer.take();
}

JsonWriter::JsonWriter(JsonSink& sink) : m_sink(&sink) {
    m_text.reserve(k_piece);
}

JsonWriter::JsonWriter(std::string room) : m_text(std::move(room)) {
    m_text.clear();
}

void JsonWriter::flush() {
    if (m_sink != nullptr && !m_text.empty()) {
        m_sink->put(m_text);
        m_text.clear();
    }
}

void JsonWriter::value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        put("null");
        return;
    case Json::value_t::boolean:
        put(value.get<bool>() ? "true" : "false");
        return;
    case Json::value_t::number_integer:
        integer(value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        integer(value.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        number(value.get<double>());
        return;
    case Json::value_t::string:
        string(value.get_ref<const std::string&>());
        return;
    case Json::value_t::array: {
        put('[');
        bool first = true;
        for (const auto& item : value) {
            if (!first) {
                put(',');
            }
            this->value(item);
            first = false;
        }
        put(']');
        return;
    }
    case Json::value_t::object: {
        put('{');
        bool first = true;
        for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
            if (!first) {
                put(',');
            }
            string(name);
            put(':');
            this->value(member);
            first = false;
        }
        put('}');
        return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        // No reader makes these; the library's form, should a program build one.
        put(library_text(value));
        return;
    }
}

void JsonWriter::document_value(const simdjson::dom::element& value) {
    using simdjson::dom::element;
    using simdjson::dom::element_type;
    switch (value.type()) {
    case element_type::OBJECT: {
        const simdjson::dom::object object = value.get_object().value_unsafe();
        std::vector<std::pair<std::string_view, element>> members;
        members.reserve(object.size());
        for (const auto [name, member] : object) {
            members.emplace_back(name, member);
        }
        const std::size_t kept = settle_repeated_names(std::span(members));
        put('{');
        for (std::size_t i = 0; i < kept; ++i) {
            if (i > 0) {
                put(',');
            }
            valid_string(members[i].first);
            put(':');
            document_value(members[i].second);
        }
        put('}');
        return;
    }
    case element_type::ARRAY: {
        const simdjson::dom::array items = value.get_array().value_unsafe();
        put('[');
        bool first = true;
        for (const element item : items) {
            if (!first) {
                put(',');
            }
            document_value(item);
            first = false;
        }
        put(']');
        return;
    }
    case element_type::STRING:
        // simdjson has checked that the whole text is UTF-8.
        valid_string(value.get_string().value_unsafe());
        return;
    case element_type::INT64:
        integer(value.get_int64().value_unsafe());
        return;
    case element_type::UINT64:
        integer(value.get_uint64().value_unsafe());
        return;
    case element_type::DOUBLE:
        number(value.get_double().value_unsafe());
        return;
    case element_type::BOOL:
        put(value.get_bool().value_unsafe() ? "true" : "false");
        return;
    case element_type::NULL_VALUE:
        put("null");
        return;
    }
}

void JsonWriter::value(const RawJson& value) {
    put(value.text());
}

void JsonWriter::string(std::string_view text) {
    if (!is_valid_utf8(text)) {
        // The library's replacement rules for bytes that are not UTF-8 are its own.
        put(library_text(Json(std::string(text))));
        return;
    }
    valid_string(text);
}

void JsonWriter::valid_string(std::string_view text) {
    put('"');
    const char* run = text.data(); // the first byte not written yet
    const char* const end = run + text.size();
    for (const char* p = run; p != end; ++p) {
        // Long runs of plain text are crossed eight bytes at a time.
        while (end - p >= 8) {
            const std::uint64_t word = load_word(p);
            const std::uint64_t flags =
                bytes_below(word, 0x20) | bytes_equal(word, '"') | bytes_equal(word, '\\');
            if (flags != 0) {
                p = first_flagged(p, flags);
                break;
            }
            p += 8;
        }
        if (p == end) {
            break;
        }
        const auto byte = static_cast<unsigned char>(*p);
        if (k_escaped[byte]) {
            put(std::string_view(run, static_cast<std::size_t>(p - run)));
            escape(byte);
            run = p + 1;
        }
    }
    put(std::string_view(run, static_cast<std::size_t>(end - run)));
    put('"');
}

void JsonWriter::escape(unsigned char byte) {
    switch (byte) {
    case '\b':
        put("\\b");
        return;
    case '\t':
        put("\\t");
        return;
    case '\n':
        put("\\n");
        return;
    case '\f':
        put("\\f");
        return;
    case '\r':
        put("\\r");
        return;
    case '"':
        put("\\\"");
        return;
    case '\\':
        put("\\\\");
        return;
    default: {
        static constexpr char k_hex[] = "0123456789abcdef";
        const std::array<char, 6> escaped = {
            '\\', 'u', '0', '0', k_hex[byte >> 4], k_hex[byte & 0xF]};
        put(std::string_view(escaped.data(), escaped.size()));
    }
    }
}

// An integer has one decimal form, the library's too.
template <class Integer> void JsonWriter::integer(Integer number) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

// A double has many: the library's shortest form keeps 1.0 as "1.0" and writes infinity and NaN
// as null.
void JsonWriter::number(double number) {
    put(library_text(Json(number)));
}

} // namespace selmo::base
