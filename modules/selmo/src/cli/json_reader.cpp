/*
 * Parses one JSON text by recursive descent over a read pointer, building the Json value directly
 * and reporting only success or failure. read_well_formed creates a Reader, and its document
 * method parses the top-level value. value dispatches on the first byte to object, array, string,
 * the literals or number, and object and array call back into value one level deeper. Members and
 * items collect on two stacks owned by the Reader and shared by every nesting level; each level
 * works only above the stack size it found on entry. Strings are scanned eight bytes at a time,
 * then byte by byte near their ends.
 */
#include "cli/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/byte_words.hpp"
#include "cli/huge_pages.hpp"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first quote or backslash from `p` on; near `end`, where a word no longer fits, the
// place from which to go on byte by byte.
const char* skip_to_quote_or_backslash(const char* p, const char* end) {
    // Whole words are tested only while at least eight bytes remain; a tail of fewer than eight is
    // left to the caller, which walks it byte by byte.
    for (; end - p >= 8; p += 8) {
        const std::uint64_t word = load_word(p);
        if (const std::uint64_t flags = bytes_equal(word, '"') | bytes_equal(word, '\\')) {
            return first_flagged(p, flags);
        }
    }
    return p;
}

// The first byte from `p` on that is not plain, in the same way.
const char* skip_plain_words(const char* p, const char* end) {
    // Control bytes and bytes from 0x80 are flagged as well, so the place returned is where the
    // caller's byte-wise plain, escape or UTF-8 checks must take over.
    for (; end - p >= 8; p += 8) {
        const std::uint64_t word = load_word(p);
        if (const std::uint64_t flags = bytes_control(word) | bytes_high(word) |
                                        bytes_equal(word, '"') | bytes_equal(word, '\\')) {
            return first_flagged(p, flags);
        }
    }
    return p;
}

// Bytes that stand for themselves inside a string: printable ASCII but the quote and backslash.
bool is_plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // 0x7F counts as plain here; only bytes below 0x20 and from 0x80 up, plus the quote and
    // backslash, are excluded.
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

// Length of the well-formed UTF-8 sequence at `p` that ends before `limit`, or 0.
std::size_t sequence_length(const char* p, const char* limit) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0x80 to 0xC1 and 0xF5 up give 0: continuation bytes cannot start a sequence, C0 and C1
    // would start only overlong two-byte forms, and F5 up would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be at least 0xA0 to exclude overlong forms, and after ED
        // at most 0x9F to exclude the surrogates; e.g. ED A0 80 fails since A0 > 9F.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the second byte must be at least 0x90 to exclude overlong forms, and after F4
        // at most 0x8F so the value stays at or below U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The room check comes first and short-circuits, so no byte at or past limit is ever read.
    if (static_cast<std::size_t>(limit - p) < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Encodes a code point up to 0x10FFFF in one to four bytes; e.g. 0xE9 gives C3 A9, and 0x1F600
// gives F0 9F 98 80.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// m_p only moves forward. Each step checks it against m_end before reading, except in escape,
// where the string scan has already bounded the bytes.
class Reader {
  public:
    explicit Reader(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    // The text must hold exactly one value with only blanks around it; any other trailing byte,
    // such as the start of a second value, gives false.
    bool document(Json& out) {
        skip_blanks();
        if (!value(out, 0)) {
            return false;
        }
        skip_blanks();
        return m_p == m_end;
    }

  private:
    void skip_blanks() {
        // Only the four JSON blanks are skipped, so a byte order mark or a form feed falls through
        // to number and fails.
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
            ++m_p;
        }
    }

    bool at(char c) const { return m_p != m_end && *m_p == c; }

    bool word(std::string_view text) {
        if (static_cast<std::size_t>(m_end - m_p) < text.size() ||
            std::memcmp(m_p, text.data(), text.size()) != 0) {
            return false;
        }
        m_p += text.size();
        return true;
    }

    // Depth grows only when an object or array is entered. With the top level at 0, the outermost
    // bracket has depth 1, so k_max_json_depth nested brackets are taken and one more fails.
    bool value(Json& out, std::size_t depth) {
        if (m_p == m_end) {
            return false;
        }
        switch (*m_p) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            std::string text;
            if (!string(text)) {
                return false;
            }
            out = std::move(text);
            return true;
        }
        case 't':
            // out is set before the word is matched; on a mismatch the whole read fails, so the
            // set value is never returned.
            out = true;
            return word("true");
        case 'f':
            out = false;
            return word("false");
        case 'n':
            out = nullptr;
            return word("null");
        default:
            // Any other first byte, a stray letter included, goes to number, which refuses
            // whatever does not start with '-' or a digit.
            return number(out);
        }
    }

    // Members are gathered on a stack shared by all levels and moved into an object of the
    // exact size, so that a reply of many small objects carries no spare capacity.
    bool object(Json& out, std::size_t depth) {
        if (depth > k_max_json_depth) {
            return false;
        }
        ++m_p;
        // Nested objects push above base and erase back down to their own base before they return.
        // So when control comes back here, the entries from base up are exactly this object's
        // members.
        const std::size_t base = m_members.size();
        skip_blanks();
        if (!at('}')) {
            for (;;) {
                skip_blanks();
                std::string key;
                // Keys must be strings. The empty object was handled by the at('}') test above, so
                // a trailing comma, as in {"a":1,}, fails here.
                if (!at('"') || !string(key)) {
                    return false;
                }
                skip_blanks();
                if (!at(':')) {
                    return false;
                }
                ++m_p;
                skip_blanks();
                Json member;
                if (!value(member, depth)) {
                    return false;
                }
                m_members.emplace_back(std::move(key), std::move(member));
                skip_blanks();
                if (at(',')) {
                    ++m_p;
                    continue;
                }
                if (!at('}')) {
                    return false;
                }
                break;
            }
        }
        // Steps over the closing brace, reached either through the empty-object test or through
        // the break.
        ++m_p;
        out = Json::object();
        auto& members = *out.get_ptr<Json::object_t*>();
        members.reserve(m_members.size() - base);
        for (std::size_t i = base; i < m_members.size(); ++i) {
            // A repeated key keeps its first place and takes the last value, as in the
            // library's reader.
            members[m_members[i].first] = std::move(m_members[i].second);
        }
        // Pops this level's members so the enclosing level again finds its own entries at the top.
        // A failure returns earlier without popping, but then the whole read fails, so stale
        // entries never reach a result.
        m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(base), m_members.end());
        return true;
    }

    bool array(Json& out, std::size_t depth) {
        if (depth > k_max_json_depth) {
            return false;
        }
        ++m_p;
        // Items use the same base scheme as object members.
        const std::size_t base = m_items.size();
        skip_blanks();
        if (!at(']')) {
            for (;;) {
                skip_blanks();
                Json item;
                if (!value(item, depth)) {
                    return false;
                }
                m_items.push_back(std::move(item));
                skip_blanks();
                if (at(',')) {
                    ++m_p;
                    continue;
                }
                if (!at(']')) {
                    return false;
                }
                break;
            }
        }
        ++m_p;
        out = Json::array();
        auto& items = *out.get_ptr<Json::array_t*>();
        const auto first = m_items.begin() + static_cast<std::ptrdiff_t>(base);
        items.reserve(m_items.size() - base);
        // Items are moved as one block into an array reserved to the exact count, then popped from
        // the shared stack.
        items.insert(items.end(), std::make_move_iterator(first),
                     std::make_move_iterator(m_items.end()));
        m_items.erase(first, m_items.end());
        return true;
    }

    // Numbers take the kind the library gives them: an integer without "-" that fits is
    // unsigned, one with "-" that fits is signed, anything else is read by strtod.
    bool number(Json& out) {
        const char* start = m_p;
        const bool negative = at('-');
        if (negative) {
            ++m_p;
        }
        // A leading zero takes only itself: in 01 the number ends after the 0, and the 1 left over
        // then fails the enclosing step.
        if (at('0')) {
            ++m_p;
        } else if (m_p != m_end && is_digit(*m_p)) {
            while (m_p != m_end && is_digit(*m_p)) {
                ++m_p;
            }
        } else {
            return false;
        }
        bool fraction = false;
        if (at('.')) {
            fraction = true;
            if (!digits()) {
                return false;
            }
        }
        // An exponent sends the number to strtod as well, so 1e2 becomes the double 100.0, not an
        // integer.
        if (at('e') || at('E')) {
            fraction = true;
            ++m_p;
            if (at('+') || at('-')) {
                ++m_p;
            }
            if (m_p == m_end || !is_digit(*m_p)) {
                return false;
            }
            while (m_p != m_end && is_digit(*m_p)) {
                ++m_p;
            }
        }
        if (!fraction) {
            if (negative) {
                std::int64_t whole = 0;
                // from_chars takes the leading '-' for a signed type. A value below the int64
                // range, e.g. -9223372036854775809, reports an error and falls through to strtod
                // as a double.
                if (const auto [end, error] = std::from_chars(start, m_p, whole);
                    error == std::errc() && end == m_p) {
                    out = whole;
                    return true;
                }
            } else {
                std::uint64_t whole = 0;
                // Here start holds no '-'. A value above 18446744073709551615 fails the same way
                // and becomes a double.
                if (const auto [end, error] = std::from_chars(start, m_p, whole);
                    error == std::errc() && end == m_p) {
                    out = whole;
                    return true;
                }
            }
        }
        // strtod needs a terminated string, so the token is copied out of the text.
        const std::string token(start, m_p);
        char* end = nullptr;
        const double number = std::strtod(token.c_str(), &end);
        // A decimal point of another locale, or an overflow the library reports.
        if (end != token.c_str() + token.size() || !std::isfinite(number)) {
            return false;
        }
        out = number;
        return true;
    }

    // Steps over the "." and the digits after it; false when there are none.
    bool digits() {
        ++m_p;
        if (m_p == m_end || !is_digit(*m_p)) {
            return false;
        }
        while (m_p != m_end && is_digit(*m_p)) {
            ++m_p;
        }
        return true;
    }

    // Four hex digits at m_p, before `limit`, as a number; -1 when they are not there.
    long hex4(const char* limit) {
        // m_p advances as each digit is read, so after a -1 it may stand inside the escape; only a
        // failing read sees that.
        if (limit - m_p < 4) {
            return -1;
        }
        long code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= c - '0';
            } else if (c >= 'a' && c <= 'f') {
                code |= c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                code |= c - 'A' + 10;
            } else {
                return -1;
            }
        }
        return code;
    }

    // The escape at m_p (on its backslash), appended to `out`.
    bool escape(std::string& out, const char* limit) {
        // m_p[1] lies before limit: the scan for the closing quote stepped over each backslash
        // together with its next byte, so no backslash is the last byte before close.
        const char kind = m_p[1];
        m_p += 2;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            out += kind;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        long code = hex4(limit);
        // A low surrogate with no high surrogate before it is refused.
        if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (limit - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') {
                return false;
            }
            m_p += 2;
            const long low = hex4(limit);
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<std::uint32_t>(code));
        return true;
    }

    // The string at m_p (on its opening quote). The closing quote is found first, so that the
    // text is reserved once: decoding never makes it longer.
    bool string(std::string& out) {
        ++m_p;
        const char* close = m_p;
        // Stepping two bytes past a backslash keeps an escaped quote from being taken as the end.
        // A backslash that is the text's last byte steps one and reaches m_end, which fails.
        while ((close = skip_to_quote_or_backslash(close, m_end)) != m_end && *close != '"') {
            close += *close == '\\' && m_end - close > 1 ? 2 : 1;
        }
        if (close == m_end) {
            return false;
        }
        const auto most = static_cast<std::size_t>(close - m_p);
        out.reserve(most);
        if (most >= k_huge_buffer) {
            advise_huge_pages(out.data(), most);
        }
        // Each round copies a run of plain bytes, then handles the byte that ended it. A backslash
        // starts an escape; any other byte must start a well-formed UTF-8 sequence, so a raw
        // control byte gives length 0 and fails.
        while (m_p != close) {
            const char* run = m_p;
            m_p = skip_plain_words(m_p, close);
            while (m_p != close && is_plain(*m_p)) {
                ++m_p;
            }
            out.append(run, static_cast<std::size_t>(m_p - run));
            if (m_p == close) {
                break;
            }
            if (*m_p == '\\') {
                if (!escape(out, close)) {
                    return false;
                }
            } else {
                const std::size_t length = sequence_length(m_p, close);
                if (length == 0) {
                    return false;
                }
                out.append(m_p, length);
                m_p += length;
            }
        }
        // Steps over the closing quote.
        ++m_p;
        return true;
    }

    const char* m_p;
    const char* m_end;
    std::vector<std::pair<std::string, Json>> m_members;
    std::vector<Json> m_items;
};

} // namespace

// Any failure gives nullopt; the Reader and its stacks live only for this call.
std::optional<Json> read_well_formed(std::string_view text) {
    Json out;
    Reader reader(text);
    if (!reader.document(out)) {
        return std::nullopt;
    }
    return out;
}
