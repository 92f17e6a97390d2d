#include "base/json_compact.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include <simdjson.h>

#include "base/bytes.hpp"
#include "base/json.hpp"
#include "base/numbers.hpp"

namespace {

// True when the escape at `p` (a backslash) is one the library writes: the short forms, and
// "\u00xx" in lower case for the other control characters.
bool escaped_as_library_does(const char* p, const char* end) {
    if (end - p < 2) {
        return false;
    }
    switch (p[1]) {
    case '"':
    case '\\':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return true;
    case 'u': {
        if (end - p < 6 || p[2] != '0' || p[3] != '0' || (p[4] != '0' && p[4] != '1')) {
            return false;
        }
        const char low = p[5];
        int code = (p[4] - '0') * 16;
        if (is_digit(low)) {
            code += low - '0';
        } else if (low >= 'a' && low <= 'f') {
            code += low - 'a' + 10;
        } else {
            return false;
        }
        return code != '\b' && code != '\t' && code != '\n' && code != '\f' && code != '\r';
    }
    default:
        return false;
    }
}

// Reads one value in compact form. Each step takes the place to read from and gives the place
// after what it read, or null when the text is not in compact form; every read is bounded by
// `m_end`.
class CompactReader {
  public:
    CompactReader(std::string_view text, std::size_t depth, std::vector<std::uint8_t>* out)
        : m_copied(text.data()), m_end(text.data() + text.size()), m_depth_left(depth),
          m_out(out) {}

    // Copies what has been read and not copied yet, when there is a copy to make.
    void copy_to(const char* p) {
        if (m_out == nullptr) {
            return;
        }
        append_bytes(*m_out, std::string_view(m_copied, static_cast<std::size_t>(p - m_copied)));
        m_copied = p;
    }

    const char* value(const char* p) {
        if (p == m_end) {
            return nullptr;
        }
        switch (*p) {
        case '{':
            return object(p);
        case '[':
            return array(p);
        case '"':
            return string(p);
        case 't':
            return literal(p, "true");
        case 'f':
            return literal(p, "false");
        case 'n':
            return literal(p, "null");
        default:
            return number(p);
        }
    }

  private:
    // A member name as it stands between its quotes, with a quick fingerprint of it: its
    // length and first bytes, so that names are compared in full only when these agree.
    struct Name {
        std::uint64_t print;
        std::string_view text;
    };

    // A name's length and its first bytes (those there are of seven).
    std::uint64_t fingerprint(const char* name, std::size_t size) const {
        std::uint64_t first = 0;
        if (m_end - name >= 8) {
            first = load_word(name);
        } else {
            std::memcpy(&first, name, std::min<std::size_t>(size, 7));
        }
        if (size < 7) {
            first &= (std::uint64_t{1} << (8 * size)) - 1;
        }
        return (first << 8) | (size & 0xFF);
    }

    bool at(const char* p, char c) const { return p != m_end && *p == c; }

    // After a member or an item, at `p` (null when it could not be read): true, and `p` past
    // the comma, when another follows. What has been read is copied in pieces while they are
    // still in the cache, rather than all of it again at the end.
    bool next(const char*& p) {
        if (p == nullptr || p == m_end) {
            p = nullptr;
            return false;
        }
        if (p - m_copied >= k_copy_piece) {
            copy_to(p);
        }
        if (*p != ',') {
            return false;
        }
        ++p;
        return true;
    }

    const char* object(const char* p) {
        if (m_depth_left == 0) {
            return nullptr;
        }
        --m_depth_left;
        ++p;
        const std::size_t first = m_names.size();
        if (!at(p, '}')) {
            do {
                if (!at(p, '"')) {
                    return nullptr;
                }
                const char* const name = p + 1;
                p = string(p);
                if (p == nullptr || !at(p, ':')) {
                    return nullptr;
                }
                const auto size = static_cast<std::size_t>(p - 1 - name);
                if (m_names.size() == k_most_names) {
                    return nullptr;
                }
                m_names.push_back({fingerprint(name, size), std::string_view(name, size)});
                ++p;
                // Most values are strings: they skip the dispatch.
                p = at(p, '"') ? string(p) : value(p);
            } while (next(p));
            if (p == nullptr || *p != '}' || repeats(first)) {
                return nullptr;
            }
            m_names.resize(first);
        }
        ++m_depth_left;
        return p + 1;
    }

    // True when a name of the object whose names start at `first` comes twice.
    bool repeats(std::size_t first) const {
        const auto names = std::span(m_names).subspan(first);
        if (names.size() <= 16) {
            for (std::size_t i = 1; i < names.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (names[i].print == names[j].print && names[i].text == names[j].text) {
                        return true;
                    }
                }
            }
            return false;
        }
        // n log n whatever the names are, where a hash table could be made to collide.
        std::vector<std::string_view> sorted;
        sorted.reserve(names.size());
        for (const Name& name : names) {
            sorted.push_back(name.text);
        }
        std::ranges::sort(sorted);
        return std::ranges::adjacent_find(sorted) != sorted.end();
    }

    const char* array(const char* p) {
        if (m_depth_left == 0) {
            return nullptr;
        }
        --m_depth_left;
        ++p;
        if (!at(p, ']')) {
            do {
                p = value(p);
            } while (next(p));
            if (p == nullptr || *p != ']') {
                return nullptr;
            }
        }
        ++m_depth_left;
        return p + 1;
    }

    // A string, from its opening quote to past its closing one.
    [[gnu::always_inline]] const char* string(const char* p) const {
        const char* const start = ++p;
        bool high = false;
        for (;;) {
            p = find_json_special(p, m_end, high);
            if (p == m_end || static_cast<unsigned char>(*p) < 0x20) {
                return nullptr;
            }
            if (*p == '"') {
                if (high && !simdjson::validate_utf8(start, static_cast<std::size_t>(p - start))) {
                    return nullptr;
                }
                return p + 1;
            }
            if (!escaped_as_library_does(p, m_end)) {
                return nullptr;
            }
            p += p[1] == 'u' ? 6 : 2;
        }
    }

    const char* literal(const char* p, std::string_view word) const {
        if (static_cast<std::size_t>(m_end - p) < word.size() ||
            std::memcmp(p, word.data(), word.size()) != 0) {
            return nullptr;
        }
        return p + word.size();
    }

    const char* number(const char* start) const {
        const char* p = start;
        if (*p == '-') {
            ++p;
        }
        // No "-0", which reads as an integer written "0", and no leading zeros.
        if (p == m_end || !is_digit(*p) ||
            (*p == '0' && (p != start || (p + 1 != m_end && is_digit(p[1]))))) {
            return nullptr;
        }
        while (p != m_end && is_digit(*p)) {
            ++p;
        }
        const auto text = [&] { return std::string_view(start, static_cast<std::size_t>(p - start)); };
        if (p == m_end || (*p != '.' && *p != 'e' && *p != 'E')) {
            return fits_64_bits(text()) ? p : nullptr;
        }
        if (*p == '.') {
            ++p;
            if (p == m_end || !is_digit(*p)) {
                return nullptr;
            }
            while (p != m_end && is_digit(*p)) {
                ++p;
            }
        }
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != m_end && (*p == '+' || *p == '-')) {
                ++p;
            }
            if (p == m_end || !is_digit(*p)) {
                return nullptr;
            }
            while (p != m_end && is_digit(*p)) {
                ++p;
            }
        }
        return written_as_library_does(text()) ? p : nullptr;
    }

    // An integer the library keeps as one: at most 2^64 - 1, and at least -2^63.
    static bool fits_64_bits(std::string_view digits) {
        if (digits.size() < 19) {
            return true;
        }
        const bool negative = digits.front() == '-';
        if (negative) {
            digits.remove_prefix(1);
        }
        const std::string_view most = negative ? "9223372036854775808" : "18446744073709551615";
        return digits.size() < most.size() || (digits.size() == most.size() && digits <= most);
    }

    // A double whose text is the library's shortest form of it (what its reader and strtod,
    // both correctly rounded, make of the text).
    static bool written_as_library_does(std::string_view text) {
        std::array<char, 64> copy{};
        if (text.size() >= copy.size()) {
            return false;
        }
        std::memcpy(copy.data(), text.data(), text.size());
        const double number = std::strtod(copy.data(), nullptr);
        if (!std::isfinite(number)) {
            return false;
        }
        std::array<char, 64> written{};
        const char* end =
            nlohmann::detail::to_chars(written.data(), written.data() + written.size(), number);
        return std::string_view(written.data(), static_cast<std::size_t>(end - written.data())) ==
               text;
    }

    static constexpr std::ptrdiff_t k_copy_piece = 64 * 1024;
    // Names of open objects held at once, a megabyte and a half of them: an object with more
    // members (or a text of objects nested inside large ones) is left to the other readers,
    // whose memory stays within bounds the text sets.
    static constexpr std::size_t k_most_names = 64 * 1024;

    const char* m_copied;
    const char* m_end;
    std::size_t m_depth_left;
    std::vector<std::uint8_t>* m_out;
    std::vector<Name> m_names;
};

} // namespace

std::optional<std::size_t> copy_compact_value(std::string_view text, std::size_t depth,
                                              std::vector<std::uint8_t>* out) {
    CompactReader reader(text, depth, out);
    const char* const end = reader.value(text.data());
    if (end == nullptr) {
        return std::nullopt;
    }
    reader.copy_to(end);
    return static_cast<std::size_t>(end - text.data());
}
