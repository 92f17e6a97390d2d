#include "base/json_library_messages.hpp"

#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "base/json_library.hpp"
#include "base/raw_json_builder.hpp"

namespace selmo::base {

namespace {

// Goes over a text's bytes for the library's reader, noting how far it has read: the reader
// hands a value on as soon as it has read it (a number once it has read one byte past it), so
// the text up to an event is known.
class Reading {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Reading(const char* at, const char** reached) : m_at(at), m_reached(reached) {}

    const char& operator*() const { return *m_at; }
    Reading& operator++() {
        *m_reached = ++m_at;
        return *this;
    }
    Reading operator++(int) {
        Reading before = *this;
        ++*this;
        return before;
    }
    bool operator==(const Reading& other) const { return m_at == other.m_at; }

  private:
    const char* m_at;
    const char** m_reached;
};

// Receives the events of a peer's text: the tree of each message is built by a TreeBuilder, but
// for the structured content of its result, which a RawJsonBuilder writes. Where each message's
// "id" stands in the text is noted.
class MessageReader {
  public:
    explicit MessageReader(std::string_view text)
        : m_text(text), m_reached(text.data()), m_tree(text) {}

    bool null() {
        return value(false, false, [](auto& to) { return to.null(); });
    }
    bool boolean(bool b) {
        return value(false, false, [&](auto& to) { return to.boolean(b); });
    }
    bool number_integer(std::int64_t n) {
        return value(false, false, [&](auto& to) { return to.number_integer(n); });
    }
    bool number_unsigned(std::uint64_t n) {
        return value(false, false, [&](auto& to) { return to.number_unsigned(n); });
    }
    bool number_float(double n, const std::string& text) {
        return value(false, false, [&](auto& to) { return to.number_float(n, text); });
    }
    bool string(std::string& s) {
        return value(false, false, [&](auto& to) { return to.string(s); });
    }
    bool binary(Json::binary_t& b) {
        return value(false, false, [&](auto& to) { return to.binary(b); });
    }
    bool start_object(std::size_t n) {
        return value(true, true, [&](auto& to) { return to.start_object(n); });
    }
    bool start_array(std::size_t n) {
        return value(true, false, [&](auto& to) { return to.start_array(n); });
    }
    bool end_object() {
        return close([](auto& to) { return to.end_object(); });
    }
    bool end_array() {
        return close([](auto& to) { return to.end_array(); });
    }
    bool key(std::string& name);
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& /*token*/, const Exception& ex) {
        m_error = library_fault(m_text, position, ex.what());
        return false;
    }

    const std::string& error() const { return m_error; }
    // Where the Reading iterators note how far the reader has read.
    const char** reached() { return &m_reached; }
    // The messages read, once the text is read whole; ids quoted from `sent`.
    PeerMessages take(std::string_view sent);

  private:
    // What an object or array is to the messages: the batch, a message, a message's result.
    enum class Role { other, batch, message, result };
    // What the value about to come is to its message.
    enum class Next { plain, result, id, structured };
    // What is read of a message apart from its tree: the structured content of its result, and
    // where its id stands in the text.
    struct Parts {
        RawJson structured;
        std::optional<std::pair<std::size_t, std::size_t>> id;
    };

    template <class Event> bool value(bool opens, bool object, Event event);
    template <class Event> bool close(Event event);
    // Passes on what an event the RawJsonBuilder took gave; once its value is whole, that is the
    // structured content of the result being read.
    bool written(bool ok);
    // Passes on what an event the TreeBuilder took gave.
    bool built(bool ok);
    Role role_of(Next next, bool object) const;
    void note_id();

    std::string_view m_text;
    // Just past the last byte the reader has read.
    const char* m_reached;
    TreeBuilder m_tree;
    std::optional<RawJsonBuilder> m_structured;
    // The structured content of the result being read.
    RawJson m_result_structured;
    std::vector<Role> m_open;
    Next m_next = Next::plain;
    // Where the name of the last "id" member of a message ends in the text.
    std::size_t m_key_end = 0;
    // One for each message, in order.
    std::vector<Parts> m_parts;
    std::string m_error;
};

template <class Event> bool MessageReader::value(bool opens, bool object, Event event) {
    const std::size_t depth = m_open.size() + (m_structured ? m_structured->depth() : 0);
    if (opens && depth >= k_max_json_depth) {
        m_error = too_deep();
        return false;
    }
    if (m_structured) {
        return written(event(*m_structured));
    }
    const Next next = std::exchange(m_next, Next::plain);
    // A message is the text's one value, unless that is an array, or an item of the batch.
    if (m_open.empty() ? !(opens && !object) : m_open.back() == Role::batch) {
        m_parts.emplace_back();
    }
    if (next == Next::structured) {
        // The room the rest of the text would take, which pages in only as it is written.
        std::string room;
        room.reserve(m_text.size() - static_cast<std::size_t>(m_reached - m_text.data()));
        m_structured.emplace(std::move(room));
        return written(event(*m_structured));
    }
    if (next == Next::id && !opens) {
        note_id();
    }
    if (next == Next::result && !(opens && object)) {
        // A result that is not an object has no structured content.
        m_parts.back().structured = RawJson();
    }
    if (opens) {
        m_open.push_back(role_of(next, object));
        if (m_open.back() == Role::result) {
            m_result_structured = RawJson();
        }
    }
    return built(event(m_tree));
}

template <class Event> bool MessageReader::close(Event event) {
    if (m_structured) {
        return written(event(*m_structured));
    }
    if (m_open.back() == Role::result) {
        // The last result of a message is the one kept, as the last value of any repeated name.
        m_parts.back().structured = std::move(m_result_structured);
    }
    m_open.pop_back();
    return built(event(m_tree));
}

bool MessageReader::key(std::string& name) {
    if (m_structured) {
        return written(m_structured->key(name));
    }
    m_next = Next::plain;
    if (m_open.back() == Role::message && name == "result") {
        m_next = Next::result;
    } else if (m_open.back() == Role::message && name == "id") {
        m_next = Next::id;
        m_key_end = static_cast<std::size_t>(m_reached - m_text.data());
    } else if (m_open.back() == Role::result && name == "structuredContent") {
        // The member stays out of the tree.
        m_next = Next::structured;
        return true;
    }
    return built(m_tree.key(name));
}

bool MessageReader::written(bool ok) {
    if (!ok) {
        m_error = m_structured->error();
        return false;
    }
    if (m_structured->depth() == 0) {
        // A later structured content of the same result takes the place of an earlier one.
        m_result_structured = m_structured->take();
        m_structured.reset();
    }
    return true;
}

bool MessageReader::built(bool ok) {
    if (!ok) {
        m_error = m_tree.error();
    }
    return ok;
}

MessageReader::Role MessageReader::role_of(Next next, bool object) const {
    if (m_open.empty()) {
        return object ? Role::message : Role::batch;
    }
    if (m_open.back() == Role::batch) {
        return object ? Role::message : Role::other;
    }
    return next == Next::result && object ? Role::result : Role::other;
}

void MessageReader::note_id() {
    // Between the name and its value stand only blanks and the colon; a value ends with its
    // closing quote, a digit or a letter, a number being handed on one byte past its end.
    std::size_t start = m_key_end;
    std::size_t end = static_cast<std::size_t>(m_reached - m_text.data());
    while (start < end && std::string_view(" \t\n\r:").contains(m_text[start])) {
        ++start;
    }
    while (end > start && std::string_view(" \t\n\r,]}").contains(m_text[end - 1])) {
        --end;
    }
    m_parts.back().id = std::pair(start, end - start);
}

PeerMessages MessageReader::take(std::string_view sent) {
    PeerMessages out;
    Json& root = m_tree.result();
    out.batch = root.is_array();
    const auto add = [&](Json&& value, Parts&& parts) {
        PeerMessage message{
            .value = std::move(value), .structured = std::move(parts.structured), .request_id = {}};
        if (parts.id && is_request_shaped(message.value)) {
            message.request_id = std::string(sent.substr(parts.id->first, parts.id->second));
        }
        out.messages.push_back(std::move(message));
    };
    if (!out.batch) {
        add(std::move(root), std::move(m_parts.at(0)));
        return out;
    }
    out.messages.reserve(root.size());
    for (std::size_t i = 0; i < root.size(); ++i) {
        add(std::move(root[i]), std::move(m_parts.at(i)));
    }
    return out;
}

} // namespace

std::expected<PeerMessages, std::string> read_library_messages(std::string_view text,
                                                               std::string_view sent) {
    MessageReader reader(text);
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    if (auto fault = read_events(text, Reading(begin, reader.reached()),
                                 Reading(end, reader.reached()), reader)) {
        return std::unexpected(std::move(*fault));
    }
    return reader.take(sent);
}

} // namespace selmo::base
