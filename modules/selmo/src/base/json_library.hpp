#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace selmo::base {

// Reads one JSON text with the library's reader, for the texts simdjson does not take (see
// read_simd): it describes a fault, and reads the few well-formed texts simdjson leaves to it,
// such as an integer beyond 64 bits, which the library reads as a double. The value is built
// without a lookup per member, so that the time taken is in proportion to the text's length.
// Fails with the library's description of the fault (its line and column, and a short quote of
// the last token read), or with "nesting deeper than 512 levels". Two faults the library's
// reader would let through are refused here too: a byte order mark before the value and a NUL
// byte anywhere.
std::expected<Json, std::string> read_with_library(std::string_view text);

// "nesting deeper than 512 levels": the fault of a text nested deeper than k_max_json_depth.
std::string too_deep();

// The description read_with_library gives of the fault `what` (the library's message) that the
// library's reader met after `position` bytes of `text`.
std::string library_fault(std::string_view text, std::size_t position, std::string_view what);

// Reads `text`, whose bytes `first` to `last` go over, with the library's reader, handing each
// event to `events`: the library's SAX members, its parse_error giving library_fault, and
// error(), the description of the fault that made a member return false (empty for none). Gives
// the description of the text's first fault (as read_with_library does, blind spots included),
// or nullopt once the text is read whole.
template <class Events, class Iterator>
std::optional<std::string> read_events(std::string_view text, Iterator first, Iterator last,
                                       Events& events);

// Builds the tree of a text from the library's reading events (see read_events), as
// read_with_library builds it: members appended as they come and their names settled once per
// object, where the library's own builder looks each one up.
class TreeBuilder {
  public:
    explicit TreeBuilder(std::string_view text) : m_text(text) {}

    bool null() { return take(Json(nullptr)); }
    bool boolean(bool value) { return take(Json(value)); }
    bool number_integer(std::int64_t value) { return take(Json(value)); }
    bool number_unsigned(std::uint64_t value) { return take(Json(value)); }
    bool number_float(double value, const std::string& /*text*/) { return take(Json(value)); }
    bool string(std::string& value) { return take(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return take(Json::binary(std::move(value))); }
    bool start_object(std::size_t /*count*/) { return open(true); }
    bool start_array(std::size_t /*count*/) { return open(false); }
    bool key(std::string& name) {
        m_open.back().name = std::move(name);
        return true;
    }
    bool end_object();
    bool end_array();
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& /*token*/, const Exception& ex) {
        m_error = library_fault(m_text, position, ex.what());
        return false;
    }

    const std::string& error() const { return m_error; }
    // The value read, once the text is read whole.
    Json& result() { return m_result; }

  private:
    // An object or array being read: where its members or items start on the stacks, and the
    // name of the member whose value comes next.
    struct Open {
        bool object;
        std::size_t base;
        std::string name;
    };

    bool open(bool object);
    bool take(Json&& value);

    std::string_view m_text;
    std::vector<Open> m_open;
    std::vector<std::pair<std::string, Json>> m_members;
    std::vector<Json> m_items;
    Json m_result;
    std::string m_error;
};

// The fault of a byte order mark before the value or a NUL byte in `text`, which the library's
// reader would let through; nullopt when there is neither.
std::optional<std::string> reader_blind_spot(std::string_view text);

template <class Events, class Iterator>
std::optional<std::string> read_events(std::string_view text, Iterator first, Iterator last,
                                       Events& events) {
    if (auto fault = reader_blind_spot(text)) {
        return fault;
    }
    if (Json::sax_parse(std::move(first), std::move(last), &events) && events.error().empty()) {
        return std::nullopt;
    }
    return events.error().empty() ? std::string("parse error") : events.error();
}

} // namespace selmo::base
