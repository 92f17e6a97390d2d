#include "base/json_simd.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "base/bytes.hpp"
#include "base/json_object.hpp"
#include "base/json_text.hpp"
#include "base/json_writer.hpp"
#include "base/numbers.hpp"

static_assert(k_json_padding >= simdjson::SIMDJSON_PADDING);

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// What a value is to the messages a text may hold: the text itself (a message or a batch of
// them), a message, a message's "result", or anything else.
enum class Role { text, message, result, plain };

// Appends JSON text to a byte buffer that is reserved at about its final size.
class BufferSink final : public JsonSink {
  public:
    explicit BufferSink(std::size_t expected) { reserve_for_filling(m_bytes, expected); }
    void put(std::string_view piece) override { append_bytes(m_bytes, piece); }
    // The text; a buffer much larger than it (a small value in a large reply) is given up.
    std::vector<std::uint8_t> take() {
        if (m_bytes.capacity() / 2 > m_bytes.size()) {
            m_bytes.shrink_to_fit();
        }
        return std::move(m_bytes);
    }

  private:
    std::vector<std::uint8_t> m_bytes;
};

// Turns a parsed document into a Json value. Objects and arrays are made at their exact size, so
// that a reply of many small objects carries no spare capacity. The document's strings are read
// once, in the order they stand in its string buffer, and the part of the buffer that has been read
// is given back as the value grows: a large document's strings are never held twice over. With
// `write_structured`, the structured content of a message's result (an object or an array) is
// written as text (json_text.hpp) straight from the document instead.
class Converter {
  public:
    Converter(const simdjson::dom::document& document, bool write_structured, std::size_t size)
        : m_read_up_to(reinterpret_cast<const char*>(document.string_buf.get())),
          m_write_structured(write_structured), m_size(size) {}

    Json value(element e, Role role = Role::plain) {
        switch (e.type()) {
        case element_type::OBJECT:
            return object(e.get_object().value_unsafe(), role == Role::text ? Role::message : role);
        case element_type::ARRAY:
            // A batch: each of its items is read as a message.
            return array(e.get_array().value_unsafe(),
                         role == Role::text ? Role::message : Role::plain);
        case element_type::STRING:
            return string(e.get_string().value_unsafe());
        case element_type::INT64: {
            // The library's reader makes every integer without a minus sign unsigned.
            const std::int64_t number = e.get_int64().value_unsafe();
            return number >= 0 ? Json(static_cast<std::uint64_t>(number)) : Json(number);
        }
        case element_type::UINT64:
            return Json(e.get_uint64().value_unsafe());
        case element_type::DOUBLE:
            return Json(e.get_double().value_unsafe());
        case element_type::BOOL:
            return Json(e.get_bool().value_unsafe());
        case element_type::NULL_VALUE:
            break;
        }
        return Json(nullptr);
    }

  private:
    Json object(simdjson::dom::object members, Role role) {
        Json out = Json::object();
        auto& built = *out.get_ptr<Json::object_t*>();
        built.reserve(members.size());
        for (const auto [key, member] : members) {
            // The name is taken before the value is read, which may give its page back.
            std::string name(key);
            read_to(key.data());
            Json converted = role == Role::message && key == "result" ? value(member, Role::result)
                             : role == Role::result && key == "structuredContent"
                                 ? structured(member)
                                 : value(member);
            built.emplace_back(std::move(name), std::move(converted));
        }
        settle_object(built);
        return out;
    }

    Json array(simdjson::dom::array items, Role item_role) {
        Json out = Json::array();
        auto& built = *out.get_ptr<Json::array_t*>();
        built.reserve(items.size());
        for (const element item : items) {
            built.push_back(value(item, item_role));
        }
        return out;
    }

    Json string(std::string_view text) {
        Json out = Json::string_t();
        auto& copy = *out.get_ptr<Json::string_t*>();
        copy.reserve(text.size());
        if (text.size() >= k_huge_buffer) {
            advise_huge_pages(copy.data(), text.size());
        }
        copy.assign(text);
        read_to(text.data());
        return out;
    }

    // A message's structured content: written as text when it is an object or an array.
    Json structured(element e) {
        if (!m_write_structured || !(e.is_object() || e.is_array())) {
            return value(e);
        }
        BufferSink sink(m_size);
        JsonWriter writer(sink);
        write(e, writer);
        writer.flush();
        return written_json(sink.take());
    }

    void write(element e, JsonWriter& out) {
        switch (e.type()) {
        case element_type::OBJECT:
            write_object(e.get_object().value_unsafe(), out);
            return;
        case element_type::ARRAY: {
            const simdjson::dom::array items = e.get_array().value_unsafe();
            out.put("[");
            bool first = true;
            for (const element item : items) {
                if (!first) {
                    out.put(",");
                }
                write(item, out);
                first = false;
            }
            out.put("]");
            return;
        }
        case element_type::STRING: {
            const std::string_view text = e.get_string().value_unsafe();
            out.string(text);
            read_to(text.data());
            return;
        }
        case element_type::INT64:
            out.integer(e.get_int64().value_unsafe());
            return;
        case element_type::UINT64:
            out.integer(e.get_uint64().value_unsafe());
            return;
        case element_type::DOUBLE:
            out.number(e.get_double().value_unsafe());
            return;
        case element_type::BOOL:
            out.put(e.get_bool().value_unsafe() ? "true" : "false");
            return;
        case element_type::NULL_VALUE:
            out.put("null");
            return;
        }
    }

    void write_object(simdjson::dom::object object, JsonWriter& out) {
        std::vector<std::pair<std::string_view, element>> members;
        members.reserve(object.size());
        for (const auto [key, member] : object) {
            members.emplace_back(key, member);
        }
        const std::size_t kept = settle_repeated_names(std::span(members));
        // A repeated name takes a later member's value at an earlier place: the strings are then
        // read out of order, and none of them may be given back before the object is done.
        const bool in_order = kept == members.size();
        if (!in_order) {
            ++m_out_of_order;
        }
        out.put("{");
        for (std::size_t i = 0; i < kept; ++i) {
            if (i > 0) {
                out.put(",");
            }
            out.string(members[i].first);
            read_to(members[i].first.data());
            out.put(":");
            write(members[i].second, out);
        }
        out.put("}");
        if (!in_order) {
            --m_out_of_order;
        }
    }

    // Everything of the string buffer before `at` has been read: past a megabyte of it, the
    // pages go back.
    void read_to(const char* at) {
        if (m_out_of_order == 0 &&
            at - m_read_up_to >= static_cast<std::ptrdiff_t>(k_huge_buffer)) {
            give_back_pages(m_read_up_to, at);
            m_read_up_to = at;
        }
    }

    const char* m_read_up_to;
    bool m_write_structured;
    std::size_t m_size;
    int m_out_of_order = 0;
};

// simdjson reads "-0" as the integer zero, which the library makes signed and every other zero
// unsigned. A text that may hold one is left to the library: "-0" standing alone, not followed
// by more digits, a fraction or an exponent. (Inside a string, such as "take-0", it only costs
// the quick road.)
bool may_hold_negative_zero(std::string_view text) {
    for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
        const std::size_t next = at + 2;
        if (next == text.size()) {
            return true;
        }
        const char c = text[next];
        if (!is_digit(c) && c != '.' && c != 'e' && c != 'E') {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<Json> read_simd(std::string_view text, std::size_t readable_after,
                              std::string* release, std::size_t write_from) {
    // The document outlives its parser: the parser's index of the text is freed before the
    // value is built, which keeps a large reply's peak memory down.
    if (may_hold_negative_zero(text)) {
        return std::nullopt;
    }
    simdjson::dom::document document;
    element root;
    {
        simdjson::dom::parser parser;
        if (parser.allocate(text.size(), k_max_json_depth) != simdjson::SUCCESS ||
            document.allocate(text.size()) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        if (text.size() >= k_huge_buffer) {
            // The document's buffers are filled in order, up to a few bytes per byte of text:
            // huge pages spare a large text thousands of first touches. The first 2 MiB of the
            // tape and the index keep small pages, so that one the text hardly uses (the tape of
            // one long string, say) does not hold a whole huge page. The string buffer takes
            // huge pages throughout: it fills as far as the text holds strings, and small pages
            // at its start cost a long string some 500 first touches.
            const auto advise_past_start = [](const void* buffer, std::size_t size) {
                constexpr std::size_t k_start = 2 * 1024 * 1024;
                if (size > k_start) {
                    advise_huge_pages(static_cast<const char*>(buffer) + k_start, size - k_start);
                }
            };
            advise_past_start(document.tape.get(), 8 * (text.size() + 64));
            advise_huge_pages(document.string_buf.get(), text.size());
            advise_past_start(parser.implementation->structural_indexes.get(), 4 * text.size());
        }
        const bool in_place = readable_after >= simdjson::SIMDJSON_PADDING;
        if (parser.parse_into_document(document, text.data(), text.size(), !in_place).get(root) !=
            simdjson::SUCCESS) {
            return std::nullopt;
        }
    }
    // The document holds every string it needs; the text is not looked at again.
    if (release != nullptr) {
        std::string().swap(*release);
    }
    const bool write_structured = text.size() >= write_from;
    return Converter(document, write_structured, text.size())
        .value(root, write_structured ? Role::text : Role::plain);
}
