#include "base/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/bytes.hpp"
#include "base/utf8.hpp"

namespace {

// Hands JSON text on to a sink in pieces of 64 KiB: the many short tokens of a large value are
// appended here, without a call through the sink each. A long run goes on as it is.
class Batch {
  public:
    explicit Batch(JsonSink& sink) : m_sink(sink) { m_pending.reserve(k_size); }

    void put(std::string_view piece) {
        if (m_pending.size() + piece.size() > k_size) {
            flush();
            if (piece.size() >= k_size) {
                m_sink.put(piece);
                return;
            }
        }
        m_pending.append(piece);
    }

    void flush() {
        if (!m_pending.empty()) {
            m_sink.put(m_pending);
            m_pending.clear();
        }
    }

  private:
    static constexpr std::size_t k_size = 64 * 1024;
    JsonSink& m_sink;
    std::string m_pending;
};

bool needs_escape(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

// A string of valid UTF-8, escaped as the library escapes it: the short forms for \b \t \n \f
// \r, the quote and the backslash, "\u00xx" in lower case for the other control characters,
// every other byte as it is.
template <class Sink> void write_string(std::string_view text, Sink& sink) {
    sink.put("\"");
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* run = p;
        for (; end - p >= 8; p += 8) {
            const std::uint64_t word = load_word(p);
            if (const std::uint64_t flags =
                    bytes_control(word) | bytes_equal(word, '"') | bytes_equal(word, '\\')) {
                p = first_flagged(p, flags);
                break;
            }
        }
        while (p != end && !needs_escape(*p)) {
            ++p;
        }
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

// Text that is not valid UTF-8 is left to the library, whose replacement rules apply.
template <class Sink> void write_key(const std::string& key, Sink& sink) {
    if (is_valid_utf8(key)) {
        write_string(key, sink);
    } else {
        sink.put(to_text(Json(key)));
    }
}

template <class Number, class Sink> void write_integer(Number number, Sink& sink) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    sink.put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

template <class Sink> void write_value(const Json& value, Sink& sink);

} // namespace

void write_json(const Json& value, JsonSink& sink) {
    // Tokens are gathered into large pieces before they reach the sink.
    Batch batch(sink);
    write_value(value, batch);
    batch.flush();
}

namespace {

template <class Sink> void write_value(const Json& value, Sink& sink) {
    switch (value.type()) {
    case Json::value_t::null:
        sink.put("null");
        return;
    case Json::value_t::boolean:
        sink.put(value.get<bool>() ? "true" : "false");
        return;
    case Json::value_t::number_integer:
        write_integer(value.get<std::int64_t>(), sink);
        return;
    case Json::value_t::number_unsigned:
        write_integer(value.get<std::uint64_t>(), sink);
        return;
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        if (!std::isfinite(number)) {
            sink.put("null");
            return;
        }
        // The library's own shortest form, so that 1.0 stays "1.0" and 0.1 stays "0.1".
        std::array<char, 64> text{};
        const char* end =
            nlohmann::detail::to_chars(text.data(), text.data() + text.size(), number);
        sink.put(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
        return;
    }
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        if (is_valid_utf8(text)) {
            write_string(text, sink);
        } else {
            sink.put(to_text(value));
        }
        return;
    }
    case Json::value_t::array: {
        sink.put("[");
        bool first = true;
        for (const auto& item : value) {
            if (!first) {
                sink.put(",");
            }
            write_value(item, sink);
            first = false;
        }
        sink.put("]");
        return;
    }
    case Json::value_t::object: {
        sink.put("{");
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (!first) {
                sink.put(",");
            }
            write_key(key, sink);
            sink.put(":");
            write_value(member, sink);
            first = false;
        }
        sink.put("}");
        return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        sink.put(to_text(value));
        return;
    }
}

} // namespace
