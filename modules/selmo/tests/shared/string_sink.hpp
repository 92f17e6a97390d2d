#pragma once

// A JSON sink that keeps the whole text, for the writer tests.

#include "selmo_names.hpp"

#include <string>
#include <string_view>

#include "base/json_writer.hpp"

struct StringSink final : JsonSink {
    std::string text;
    void put(std::string_view piece) override { text += piece; }
};

// What the writer writes of `value` through a sink.
inline std::string written(const Json& value) {
    StringSink sink;
    JsonWriter writer(sink);
    writer.value(value);
    writer.flush();
    return sink.text;
}
