#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/json_writer.hpp"
#include "base/raw_json.hpp"

namespace selmo::base {

// Writes a RawJson from the library's reading events (see read_events) as they come: byte for
// byte what to_text writes of the tree the events describe, repeated names settled, without
// building that tree. A value costs its text, and eight bytes for each member of the objects
// still open.
class RawJsonBuilder {
  public:
    // A value written into `room`, whose bytes are dropped and whose capacity is used.
    explicit RawJsonBuilder(std::string room) : m_writer(std::move(room)) {}

    bool null();
    bool boolean(bool value);
    bool number_integer(std::int64_t value);
    bool number_unsigned(std::uint64_t value);
    bool number_float(double value, const std::string& text);
    bool string(std::string& value);
    bool binary(Json::binary_t& value);
    bool start_object(std::size_t count);
    bool key(std::string& name);
    bool end_object();
    bool start_array(std::size_t count);
    bool end_array();

    // The objects and arrays open.
    std::size_t depth() const { return m_open.size(); }
    // The description of the fault that made an event return false: a text past 4 GiB.
    const std::string& error() const { return m_error; }
    // The value written, once its last event has come.
    RawJson take();

  private:
    // An object or array being written: where it starts in the text, how many members or items
    // it has so far, and, for an object, where its members start in m_members.
    struct Open {
        std::size_t start;
        std::size_t count;
        std::size_t members;
        bool object;
    };
    // Where a member's name and its value start in the text.
    using Member = std::array<std::uint32_t, 2>;

    // Puts the comma before an item of an array.
    void item();
    bool open(bool object, char bracket);
    // Rewrites the object `open` has with its repeated names settled, when it has any.
    void settle(const Open& open);

    JsonWriter m_writer;
    std::vector<Open> m_open;
    std::vector<Member> m_members;
    std::string m_error;
};

} // namespace selmo::base
