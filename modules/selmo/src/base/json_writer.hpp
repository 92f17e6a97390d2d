#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

// Receives JSON text in pieces, in order.
class JsonSink {
  public:
    virtual ~JsonSink() = default;
    virtual void put(std::string_view piece) = 0;
};

// Writes compact JSON text to a sink token by token, byte for byte as to_text writes the same
// value. Short tokens are gathered into pieces of 64 KiB before they reach the sink; a long run
// goes on as it is. Call flush when done.
class JsonWriter {
  public:
    explicit JsonWriter(JsonSink& sink);

    // Text as it is: punctuation, or JSON text written already. Called for every token, so it
    // is defined here, where every caller can have it inline.
    void put(std::string_view text) {
        if (m_pending.size() + text.size() > k_piece) {
            flush();
            if (text.size() >= k_piece) {
                m_sink.put(text);
                return;
            }
        }
        m_pending.append(text);
    }
    // A string or a member name: valid UTF-8 escaped as the library escapes it, anything else
    // with the library's replacement rules.
    void string(std::string_view text);
    void integer(std::int64_t number);
    void integer(std::uint64_t number);
    // The library's shortest form (1.0 stays "1.0"); infinity and NaN as null.
    void number(double number);
    // A whole value; one held as written text (see json_text.hpp) goes out as it is.
    void value(const Json& value);
    void flush();

  private:
    static constexpr std::size_t k_piece = 64 * 1024;
    JsonSink& m_sink;
    std::string m_pending;
};

// Writes `value` to `sink` as compact JSON text, byte for byte what to_text gives, without ever
// holding the whole text: large strings go out in long runs.
void write_json(const Json& value, JsonSink& sink);
