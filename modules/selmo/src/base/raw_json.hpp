#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace simdjson::dom {
class element;
} // namespace simdjson::dom

namespace selmo::base {

// A JSON value the program passes on without looking into it (a tool's structured content),
// held as its compact text: byte for byte what to_text writes of the value, so that it goes out
// as it is. Only the writers make one (JsonWriter, RawJsonBuilder). A large value costs its
// text, a fraction of its tree.
class RawJson {
  public:
    // The value null.
    RawJson() : m_text("null") {}

    // The text to_text writes of `value`.
    static RawJson written(const Json& value);

    // The text to_text writes of the tree simdjson's reading of `value` gives (read_simd), made
    // without building that tree. It is written in `room`, whose bytes are dropped and whose
    // capacity is used (a large value's text is about as long as the text it was read from); a
    // value much smaller than the room is copied out of it, so as to hold no more than it needs.
    static RawJson written(const simdjson::dom::element& value, std::string room);

    // The compact JSON text.
    const std::string& text() const { return m_text; }

    // True for the value null.
    bool is_null() const { return m_text == "null"; }

    // The string member `name` of the value when it is an object that has one; nullopt
    // otherwise. Read without building the value's tree.
    std::optional<std::string> string_member(std::string_view name) const;

    bool operator==(const RawJson& other) const = default;

  private:
    friend class RawJsonBuilder;

    explicit RawJson(std::string text) : m_text(std::move(text)) {}

    std::string m_text;
};

// The text of `value`.
std::string to_text(const RawJson& value);

} // namespace selmo::base
