/*
 * Turns the reader's events into compact JSON text as they arrive, using one writer, a stack of
 * open objects and arrays, and one list of member offsets. Scalars and openings first call item()
 * for an array's comma, and keys put an object's comma and record where the name and the value
 * start. When an object closes, settle() rewrites its text from the opening brace if a name
 * repeats. Its members are then dropped from the list, so the list only holds members of objects
 * still open.
 */
#include "base/raw_json_builder.hpp"

#include <limits>
#include <numeric>
#include <span>
#include <string_view>

#include "base/json_object.hpp"

namespace selmo::base {

bool RawJsonBuilder::null() {
    item();
    m_writer.put("null");
    return true;
}

bool RawJsonBuilder::boolean(bool value) {
    item();
    m_writer.put(value ? "true" : "false");
    return true;
}

bool RawJsonBuilder::number_integer(std::int64_t value) {
    item();
    m_writer.value(Json(value));
    return true;
}

bool RawJsonBuilder::number_unsigned(std::uint64_t value) {
    item();
    m_writer.value(Json(value));
    return true;
}

bool RawJsonBuilder::number_float(double value, const std::string& /*text*/) {
    item();
    m_writer.value(Json(value));
    return true;
}

bool RawJsonBuilder::string(std::string& value) {
    item();
    // The library's reader gives only valid UTF-8.
    m_writer.valid_string(value);
    return true;
}

bool RawJsonBuilder::binary(Json::binary_t& value) {
    item();
    m_writer.value(Json::binary(value));
    return true;
}

bool RawJsonBuilder::start_object(std::size_t /*count*/) {
    return open(true, '{');
}

bool RawJsonBuilder::start_array(std::size_t /*count*/) {
    return open(false, '[');
}

bool RawJsonBuilder::key(std::string& name) {
    // Every member but the first gets a comma here; item() writes none inside objects, so keys are
    // the only place an object's comma is put.
    if (m_open.back().count++ > 0) {
        m_writer.put(',');
    }
    // name_at is the name's opening quote and value_at the byte after the colon; settle() slices
    // both from these offsets.
    const std::size_t name_at = m_writer.written().size();
    m_writer.valid_string(name);
    m_writer.put(':');
    const std::size_t value_at = m_writer.written().size();
    // value_at is the larger offset, so checking it covers name_at too; a larger offset would not
    // fit a Member's 32-bit halves, and the false stops the reading.
    if (value_at > std::numeric_limits<std::uint32_t>::max()) {
        m_error = "a value of more than 4 GiB";
        return false;
    }
    m_members.push_back(
        {static_cast<std::uint32_t>(name_at), static_cast<std::uint32_t>(value_at)});
    return true;
}

bool RawJsonBuilder::end_object() {
    const Open open = m_open.back();
    m_open.pop_back();
    // settle() must come before the resize, which drops this object's members, and before the '}',
    // so that the last value runs to the end of the text.
    settle(open);
    m_members.resize(open.members);
    m_writer.put('}');
    return true;
}

bool RawJsonBuilder::end_array() {
    m_open.pop_back();
    m_writer.put(']');
    return true;
}

RawJson RawJsonBuilder::take() {
    std::string text = m_writer.take();
    // The room was the rest of the text read: a small value keeps no more than it needs.
    if (text.capacity() / 2 > text.size()) {
        text.shrink_to_fit();
    }
    return RawJson(std::move(text));
}

void RawJsonBuilder::item() {
    // In an object the key has already put the comma, so a value there writes none.
    if (!m_open.empty() && !m_open.back().object && m_open.back().count++ > 0) {
        m_writer.put(',');
    }
}

bool RawJsonBuilder::open(bool object, char bracket) {
    item();
    // start is the offset of the bracket about to be written, which is where settle() cuts;
    // members is where this object's entries begin in m_members.
    m_open.push_back(Open{.start = m_writer.written().size(),
                          .count = 0,
                          .members = m_members.size(),
                          .object = object});
    m_writer.put(bracket);
    return true;
}

void RawJsonBuilder::settle(const Open& open) {
    const std::span<const Member> members(
        m_members.begin() + static_cast<std::ptrdiff_t>(open.members), m_members.end());
    const std::string_view text = m_writer.written();
    // A name runs up to the colon before its value, a value up to the comma before the next name.
    const auto name = [&](std::size_t i) {
        return text.substr(members[i][0], members[i][1] - 1 - members[i][0]);
    };
    const auto value = [&](std::size_t i) {
        // The last value ends at the end of the text, because the closing brace is not yet
        // written.
        const std::size_t end = i + 1 < members.size() ? members[i + 1][0] - 1 : text.size();
        return text.substr(members[i][1], end - members[i][1]);
    };
    // The member whose value each member takes; a dropped one takes none.
    constexpr std::uint32_t k_dropped = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> source;
    // source is filled only once a repeat is reported. For {"a":1,"b":2,"a":3} a call (2, 0) gives
    // [2, 1, dropped], and the text becomes {"a":3,"b":2}, the first place holding the later
    // value.
    const bool any =
        for_each_repeated_name(members.size(), name, [&](std::size_t i, std::size_t first) {
            if (source.empty()) {
                source.resize(members.size());
                std::iota(source.begin(), source.end(), std::uint32_t{0});
            }
            source[first] = static_cast<std::uint32_t>(i);
            source[i] = k_dropped;
        });
    if (!any) {
        return;
    }
    std::string settled = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (source[i] == k_dropped) {
            continue;
        }
        if (settled.size() > 1) {
            settled += ',';
        }
        settled.append(name(i)).append(":").append(value(source[i]));
    }
    // The cut goes back to the '{'; end_object() then adds the '}'.
    m_writer.cut(open.start);
    m_writer.put(settled);
}

} // namespace selmo::base
