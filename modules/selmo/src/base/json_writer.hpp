#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/raw_json.hpp"

namespace simdjson::dom {
class element;
} // namespace simdjson::dom

namespace selmo::base {

// Receives JSON text in pieces, in order.
class JsonSink {
  public:
    virtual ~JsonSink() = default;
    virtual void put(std::string_view piece) = 0;
};

// The one writer of JSON text: request bodies, the output and RawJson values are all written
// here, and to_text is this writer. Compact (no white space between tokens), members in order,
// strings escaped and numbers written as the JSON library's own writer does (its dump()), byte
// for byte. Without a sink the text is gathered for take(); with one, it goes on in pieces of
// about 64 KiB (a long piece goes on as it is). Call flush when done.
class JsonWriter {
  public:
    JsonWriter() = default;
    explicit JsonWriter(JsonSink& sink);
    // Without a sink, writing into `room`: its bytes are dropped, its capacity is used.
    explicit JsonWriter(std::string room);

    // A tree.
    void value(const Json& value);
    // A value of a document simdjson has read, as the tree read_simd builds of it would be
    // written: repeated names settled as the readers settle them.
    void document_value(const simdjson::dom::element& value);
    // A value held as text, as it is.
    void value(const RawJson& value);
    // A string or a member name: valid UTF-8 escaped as the library escapes it (the short forms
    // for \b \t \n \f \r, the quote and the backslash, "\u00xx" in lower case for the other
    // control characters, every other byte as it is), anything else by the library itself.
    void string(std::string_view text);
    // A string as string() writes it, of text a reader has found to be valid UTF-8.
    void valid_string(std::string_view text);

    // Text as it is: punctuation, or JSON text. Called for every token, so it is defined here,
    // where every caller can have it inline.
    void put(std::string_view text) {
        if (m_sink != nullptr && m_text.size() + text.size() > k_piece) {
            flush();
            if (text.size() >= k_piece) {
                m_sink->put(text);
                return;
            }
        }
        if (m_text.capacity() - m_text.size() < text.size()) {
            // A long piece (a megabyte string) gets a little room after it: the punctuation
            // that follows would otherwise double the buffer.
            m_text.reserve(std::max(2 * m_text.capacity(), m_text.size() + text.size() + 64));
        }
        m_text.append(text);
    }

    // One character of punctuation.
    void put(char c) {
        if (m_sink != nullptr && m_text.size() == k_piece) {
            flush();
        }
        m_text.push_back(c);
    }

    // Hands the text gathered so far to the sink.
    void flush();
    // The text written, without a sink.
    std::string take() { return std::move(m_text); }
    // The text written so far, without a sink: valid until the next write.
    std::string_view written() const { return m_text; }
    // Drops what was written from `at` on, without a sink.
    void cut(std::size_t at) { m_text.resize(at); }

  private:
    static constexpr std::size_t k_piece = std::size_t{64} * 1024;

    void escape(unsigned char byte);
    template <class Integer> void integer(Integer number);
    void number(double number);

    JsonSink* m_sink = nullptr;
    std::string m_text;
};

} // namespace selmo::base
