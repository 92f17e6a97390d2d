#pragma once

#include <string_view>

#include "base/json.hpp"

// Receives JSON text in pieces, in order.
class JsonSink {
  public:
    virtual ~JsonSink() = default;
    virtual void put(std::string_view piece) = 0;
};

// Writes `value` to `sink` as compact JSON text, byte for byte what to_text gives, without ever
// holding the whole text: large strings go out in long runs.
void write_json(const Json& value, JsonSink& sink);
