#include "frontend/output.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "base/json_text.hpp"
#include "base/json_writer.hpp"
#include "frontend/terminal.hpp"

namespace {

bool g_output_failed = false;

// Writes all of `text` to `fd`. A descriptor that is not ready is waited for; a pipe whose
// reader has gone (`... | head -1`) takes nothing more, quietly; any other failure is remembered.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t done = ::write(fd, text.data(), text.size());
        if (done > 0) {
            text.remove_prefix(static_cast<std::size_t>(done));
            continue;
        }
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) {
                continue;
            }
        }
        if (done < 0 && errno == EPIPE) {
            // Whether the reader left before this write or after it is a matter of timing: either
            // way the run ends with the status its work earned.
            return false;
        }
        g_output_failed = true;
        return false;
    }
    return true;
}

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

void show(int fd, std::string_view text) {
    if (is_terminal(fd)) {
        write_all(fd, visible(text));
    } else {
        write_all(fd, text);
    }
}

// Hands JSON text to a descriptor in large pieces.
class DescriptorSink final : public JsonSink {
  public:
    explicit DescriptorSink(int fd) : m_fd(fd) {}

    void put(std::string_view piece) override {
        if (piece.size() > m_buffer.size() - m_used) {
            flush();
            if (piece.size() >= m_buffer.size()) {
                write_all(m_fd, piece);
                return;
            }
        }
        std::memcpy(m_buffer.data() + m_used, piece.data(), piece.size());
        m_used += piece.size();
    }

    void flush() {
        write_all(m_fd, std::string_view(m_buffer.data(), m_used));
        m_used = 0;
    }

  private:
    int m_fd;
    std::array<char, 65536> m_buffer{};
    std::size_t m_used = 0;
};

// The value as compact JSON text (as to_text writes it) and a line feed, written as it is
// produced: a large value is never held a second time as text.
void write_json_line(int fd, const Json& value) {
    const auto sink = std::make_unique<DescriptorSink>(fd);
    write_json(value, *sink);
    sink->put("\n");
    sink->flush();
}

} // namespace

void show_stdout(std::string_view text) {
    show(STDOUT_FILENO, text);
}

void show_stderr(std::string_view text) {
    show(STDERR_FILENO, text);
}

void write_stdout(std::string_view text) {
    write_all(STDOUT_FILENO, text);
}

bool output_failed() {
    return g_output_failed;
}

void Output::success(std::string_view suite, std::string_view tool, std::string text,
                     Json structured) const {
    if (m_json) {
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
        write_json_line(STDOUT_FILENO, out);
        return;
    }
    if (const auto path = string_member(structured, "path")) {
        show_stdout(*path + "\n");
        return;
    }
    if (is_terminal(STDOUT_FILENO)) {
        show_stdout(text + "\n");
        return;
    }
    // A large text goes out as it is, its line feed after it, without a copy.
    if (write_all(STDOUT_FILENO, text)) {
        write_all(STDOUT_FILENO, "\n");
    }
}

void Output::failure(std::string_view message) const {
    if (m_json) {
        Json out = Json::object();
        out["ok"] = false;
        out["error"] = message;
        write_stdout(to_text(out) + "\n");
        return;
    }
    if (is_terminal(STDERR_FILENO)) {
        show_stderr("brovik-selmo: " + shortened(message, k_shown_message) + "\n");
        return;
    }
    write_all(STDERR_FILENO, "brovik-selmo: " + std::string(message) + "\n");
}

namespace {

Json suite_object(const SuiteState& state) {
    Json out = Json::object();
    out["up"] = state.up;
    out["endpoint"] = state.url;
    out["app"] = state.app;
    out["tools"] = state.tools;
    return out;
}

std::string state_of(const SuiteState& state) {
    return state.up ? "UP" : "down \u2014 " + state.hint;
}

} // namespace

void Output::status(const StatusReport& report) const {
    if (m_json) {
        Json out = Json::object();
        out["studio"] = suite_object(report.studio);
        out["editor"] = suite_object(report.editor);
        out["editor"]["engine"] = report.engine;
        out["routing"] = Json::object();
        for (const auto& [verb, where] : report.routing) {
            out["routing"][verb] = where;
        }
        write_stdout(to_text(out) + "\n");
        return;
    }
    std::string routes;
    for (const auto& [verb, where] : report.routing) {
        routes += (routes.empty() ? "" : ", ") + verb + " \u2192 " + where;
    }
    show_stdout("studio (generation, " + report.studio.url + "): " + state_of(report.studio) +
                "\n" + "editor (editing,    " + report.editor.url +
                "): " + state_of(report.editor) +
                (report.engine.is_null() ? "" : "  engine: " + to_text(report.engine)) + "\n" +
                "routing: " + routes + "\n");
}
