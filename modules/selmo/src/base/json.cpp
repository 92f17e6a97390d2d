#include "base/json.hpp"

#include <new>
#include <vector>

#include "base/bytes.hpp"
#include "base/json_carry.hpp"
#include "base/json_library.hpp"
#include "base/json_simd.hpp"
#include "base/json_text.hpp"

namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 unit of the escape "\uXXXX" at `at`, or -1 when there is none.
long escaped_unit(std::string_view text, std::size_t at) {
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

std::expected<Json, std::string> read(std::string_view text, std::size_t readable_after,
                                      std::string* holder, std::size_t write_from);

// Puts each cut value back in its message, as written text, in place of the "null" that stood
// for it. A lone value that is most of `text` takes over the string that holds it, `holder`,
// when there is one; the others are copied. False when a message is not where the cut said
// (which reading the rest would have refused); nothing has changed then.
bool put_back(Json& messages, CutText& cut, std::string_view text, std::string* holder) {
    if (cut.batch != messages.is_array()) {
        return false;
    }
    std::vector<Json*> places;
    places.reserve(cut.cuts.size());
    for (const auto& value : cut.cuts) {
        Json* message = &messages;
        if (cut.batch) {
            if (value.message >= messages.size()) {
                return false;
            }
            message = &messages[value.message];
        }
        const auto result = message->is_object() ? message->find("result") : message->end();
        if (result == message->end() || !result->is_object()) {
            return false;
        }
        const auto structured = result->find("structuredContent");
        if (structured == result->end() || !structured->is_null()) {
            return false;
        }
        places.push_back(&*structured);
    }
    const bool in_holder = holder != nullptr && text.data() >= holder->data() &&
                           text.data() + text.size() <= holder->data() + holder->size();
    if (in_holder && cut.cuts.size() == 1 && 2 * cut.cuts[0].size >= holder->size()) {
        const auto offset =
            static_cast<std::size_t>(text.data() - holder->data()) + cut.cuts[0].offset;
        *places[0] = written_json(std::move(*holder), offset, cut.cuts[0].size);
        return true;
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto& value = cut.cuts[i];
        if (value.text.empty()) {
            reserve_for_filling(value.text, value.size);
            append_bytes(value.text, text.substr(value.offset, value.size));
        }
        *places[i] = written_json(std::move(value.text));
    }
    return true;
}

// A text of messages whose structured values are in compact form: those values are cut out as
// they stand, and only the rest is read. nullopt when there are none, or on any doubt or fault;
// `holder` is then as it was.
std::optional<Json> read_cut(std::string_view text, std::string* holder) {
    // With a holder, a large value is likely to take it over: it is not copied while read.
    auto cut = cut_structured(text, holder == nullptr);
    if (!cut) {
        return std::nullopt;
    }
    const std::string_view rest(cut->rest.data(), cut->rest.size());
    auto messages = read(rest, cut->rest.capacity() - rest.size(), &cut->rest,
                         static_cast<std::size_t>(-1));
    if (!messages || !put_back(*messages, *cut, text, holder)) {
        return std::nullopt;
    }
    return std::move(*messages);
}

// Reads with simdjson where it can, and with the library's reader otherwise, which also reads
// integers beyond 64 bits and describes faults. Memory that cannot be had is a fault too.
std::expected<Json, std::string> read(std::string_view text, std::size_t readable_after,
                                      std::string* holder, std::size_t write_from) {
    try {
        if (text.size() >= write_from) {
            if (auto cut = read_cut(text, holder)) {
                if (holder != nullptr) {
                    std::string().swap(*holder);
                }
                return std::move(*cut);
            }
        }
        if (auto quick = read_simd(text, readable_after, holder, write_from)) {
            return std::move(*quick);
        }
        return read_with_library(text);
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string(k_json_no_memory));
    }
}

} // namespace

std::expected<Json, std::string> parse_json(std::string_view text, std::size_t readable_after) {
    return read(text, readable_after, nullptr, static_cast<std::size_t>(-1));
}

std::expected<Json, std::string> parse_peer_json(std::string_view text, std::size_t readable_after,
                                                 std::string* holder, std::size_t write_from) {
    auto value = read(text, readable_after, holder, write_from);
    if (value) {
        return value;
    }
    // Rare enough to be looked for only once the text has failed.
    if (const auto repaired = replace_lone_surrogates(text)) {
        if (auto second = read(*repaired, 0, nullptr, write_from)) {
            return second;
        }
    }
    return value;
}

std::optional<std::string> replace_lone_surrogates(std::string_view text) {
    std::optional<std::string> out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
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
        if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            i += 11; // a pair: one character
            continue;
        }
        if (!out) {
            out.emplace(text);
        }
        out->replace(i, 6, "\\ufffd");
        i += 5;
    }
    return out;
}

std::string to_text(const Json& value) {
    if (const auto text = written_text(value)) {
        return std::string(*text);
    }
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
