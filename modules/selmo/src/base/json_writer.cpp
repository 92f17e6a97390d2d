#include "base/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/bytes.hpp"
#include "base/json_text.hpp"
#include "base/utf8.hpp"

namespace {

// A string of valid UTF-8, escaped as the library escapes it: the short forms for \b \t \n \f
// \r, the quote and the backslash, "\u00xx" in lower case for the other control characters,
// every other byte as it is.
template <class Sink> void write_string(std::string_view text, Sink& sink) {
    sink.put("\"");
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* run = p;
        bool high = false; // valid UTF-8 is written as it is
        p = find_json_special(p, end, high);
        if (p != run) {
            sink.put(std::string_view(run, static_cast<std::size_t>(p - run)));
        }
        if (p == end) {
            break;
        }
        switch (*p) {
        case '\b':
            sink.put("\\b");
            break;
        case '\t':
            sink.put("\\t");
            break;
        case '\n':
            sink.put("\\n");
            break;
        case '\f':
            sink.put("\\f");
            break;
        case '\r':
            sink.put("\\r");
            break;
        case '"':
            sink.put("\\\"");
            break;
        case '\\':
            sink.put("\\\\");
            break;
        default: {
            static constexpr char k_hex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(*p);
            const char escaped[] = {'\\', 'u', '0', '0', k_hex[byte >> 4], k_hex[byte & 0xF]};
            sink.put(std::string_view(escaped, sizeof escaped));
        }
        }
        ++p;
    }
    sink.put("\"");
}

template <class Number, class Sink> void write_integer(Number number, Sink& sink) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    sink.put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

} // namespace

JsonWriter::JsonWriter(JsonSink& sink) : m_sink(sink) {
    m_pending.reserve(k_piece);
}

void JsonWriter::flush() {
    if (!m_pending.empty()) {
        m_sink.put(m_pending);
        m_pending.clear();
    }
}

void JsonWriter::string(std::string_view text) {
    if (is_valid_utf8(text)) {
        write_string(text, *this);
    } else {
        // Text that is not valid UTF-8 is left to the library, whose replacement rules apply.
        put(to_text(Json(std::string(text))));
    }
}

void JsonWriter::integer(std::int64_t number) {
    write_integer(number, *this);
}

void JsonWriter::integer(std::uint64_t number) {
    write_integer(number, *this);
}

void JsonWriter::number(double number) {
    if (!std::isfinite(number)) {
        put("null");
        return;
    }
    // The library's own shortest form, so that 1.0 stays "1.0" and 0.1 stays "0.1".
    std::array<char, 64> text{};
    const char* end = nlohmann::detail::to_chars(text.data(), text.data() + text.size(), number);
    put(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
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
        if (const auto text = written_text(value)) {
            put(*text);
            return;
        }
        put("[");
        bool first = true;
        for (const auto& item : value) {
            if (!first) {
                put(",");
            }
            this->value(item);
            first = false;
        }
        put("]");
        return;
    }
    case Json::value_t::object: {
        put("{");
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (!first) {
                put(",");
            }
            string(key);
            put(":");
            this->value(member);
            first = false;
        }
        put("}");
        return;
    }
    case Json::value_t::binary:
        if (const auto text = written_text(value)) {
            put(*text);
            return;
        }
        put(to_text(value));
        return;
    case Json::value_t::discarded:
        put(to_text(value));
        return;
    }
}

void write_json(const Json& value, JsonSink& sink) {
    JsonWriter writer(sink);
    writer.value(value);
    writer.flush();
}
