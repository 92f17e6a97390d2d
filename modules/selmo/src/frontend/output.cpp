#include "frontend/output.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/json_writer.hpp"

namespace {

bool g_output_failed = false;

void write_to(std::FILE* stream, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
        std::fflush(stream) != 0) {
        g_output_failed = true;
        std::clearerr(stream);
    }
}

void write_line_to(std::FILE* stream, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
        std::fputc('\n', stream) == EOF || std::fflush(stream) != 0) {
        g_output_failed = true;
        std::clearerr(stream);
    }
}

// Hands JSON text to a stream in large pieces.
class StreamSink final : public JsonSink {
  public:
    explicit StreamSink(std::FILE* stream) : m_stream(stream) {}

    void put(std::string_view piece) override {
        if (piece.size() > m_buffer.size() - m_used) {
            flush();
            if (piece.size() >= m_buffer.size()) {
                write(piece);
                return;
            }
        }
        std::memcpy(m_buffer.data() + m_used, piece.data(), piece.size());
        m_used += piece.size();
    }

    // Writes what is held; false when any write so far failed.
    bool flush() {
        write(std::string_view(m_buffer.data(), m_used));
        m_used = 0;
        return m_ok;
    }

  private:
    void write(std::string_view piece) {
        m_ok = std::fwrite(piece.data(), 1, piece.size(), m_stream) == piece.size() && m_ok;
    }

    std::FILE* m_stream;
    std::array<char, 65536> m_buffer{};
    std::size_t m_used = 0;
    bool m_ok = true;
};

// The value as compact JSON text (as to_text writes it) and a line feed, written as it is
// produced: a large value is never held a second time as text.
void write_json_line(std::FILE* stream, const Json& value) {
    const auto sink = std::make_unique<StreamSink>(stream);
    write_json(value, *sink);
    sink->put("\n");
    if (!sink->flush() || std::fflush(stream) != 0) {
        g_output_failed = true;
        std::clearerr(stream);
    }
}

} // namespace

void write_stdout(std::string_view text) { write_to(stdout, text); }

void write_stderr(std::string_view text) { write_to(stderr, text); }

bool output_failed() { return g_output_failed; }

void emit(bool json, std::string_view suite, std::string_view tool, std::string text,
          Json structured) {
    if (json) {
        Json out = Json::object();
        out["ok"] = true;
        out["suite"] = suite;
        out["tool"] = tool;
        // Every member is in place before the large values move in: growing the member list
        // copies the values already in it.
        out["text"] = nullptr;
        out["structured"] = nullptr;
        out["text"] = std::move(text);
        out["structured"] = std::move(structured);
        write_json_line(stdout, out);
        return;
    }
    if (structured.is_object()) {
        const auto path = structured.find("path");
        if (path != structured.end() && path->is_string()) {
            write_stdout(path->get_ref<const std::string&>() + "\n");
            return;
        }
    }
    write_line_to(stdout, text);
}

void fail(bool json, std::string_view message) {
    if (json) {
        Json out = Json::object();
        out["ok"] = false;
        out["error"] = message;
        write_stdout(to_text(out) + "\n");
        return;
    }
    write_stderr("brovik-selmo: " + std::string(message) + "\n");
}
