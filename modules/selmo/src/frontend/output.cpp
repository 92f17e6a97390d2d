#include "frontend/output.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "base/json_writer.hpp"
#include "frontend/terminal.hpp"

namespace selmo::cli {

namespace {

// The system's number for the first write that failed, other than to a reader that has gone.
int g_write_error = 0;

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
        if (g_write_error == 0) {
            // A write that takes nothing and says nothing is taken for a full device.
            g_write_error = done < 0 ? errno : ENOSPC;
        }
        return false;
    }
    return true;
}

void show(int fd, std::string_view text) {
    if (is_terminal(fd)) {
        write_all(fd, visible(text));
    } else {
        write_all(fd, text);
    }
}

// Hands JSON text to a descriptor, in the writer's large pieces.
class DescriptorSink final : public base::JsonSink {
  public:
    explicit DescriptorSink(int fd) : m_fd(fd) {}
    void put(std::string_view piece) override { write_all(m_fd, piece); }

  private:
    int m_fd;
};

// The success object and a line feed on standard output, written as they are produced: a large
// text or structured value is never held a second time as text.
void write_success(std::string_view suite, std::string_view tool, std::string_view text,
                   const base::RawJson& structured) {
    DescriptorSink sink(STDOUT_FILENO);
    base::JsonWriter writer(sink);
    writer.put("{\"ok\":true,\"suite\":");
    writer.string(suite);
    writer.put(",\"tool\":");
    writer.string(tool);
    writer.put(",\"text\":");
    writer.string(text);
    writer.put(",\"structured\":");
    writer.value(structured);
    writer.put("}\n");
    writer.flush();
}

std::optional<std::string> path_of(const base::RawJson& structured) {
    return structured.string_member("path");
}

// A successful call shown to a person: the structured value's string "path", or the text.
void show_success(const std::optional<std::string>& path, const std::string& text) {
    if (path) {
        show(STDOUT_FILENO, *path + "\n");
        return;
    }
    if (is_terminal(STDOUT_FILENO)) {
        show(STDOUT_FILENO, text + "\n");
        return;
    }
    // A large text goes out as it is, its line feed after it, without a copy.
    if (write_all(STDOUT_FILENO, text)) {
        write_all(STDOUT_FILENO, "\n");
    }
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

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

int status_after_writes(int status) {
    if (g_write_error == 0) {
        return status;
    }
    show_stderr("brovik-selmo: write error: " + std::string(std::strerror(g_write_error)) + "\n");
    return 1;
}

bool Output::person_watches() const {
    return !m_json && is_terminal(STDERR_FILENO);
}

void write_stderr(std::string_view text) {
    write_all(STDERR_FILENO, text);
}

void Output::success(std::string_view suite, std::string_view tool, const std::string& text,
                     const base::RawJson& structured) const {
    if (m_json) {
        write_success(suite, tool, text, structured);
    } else {
        show_success(path_of(structured), text);
    }
}

void Output::failure(std::string_view message, const std::optional<std::string>& hint) const {
    if (m_json) {
        Json out = Json::object();
        out["ok"] = false;
        out["error"] = message;
        write_stdout(base::to_text(out) + "\n");
        return;
    }
    if (person_watches()) {
        std::string shown = "brovik-selmo: " + shortened(message, k_shown_message) + "\n";
        if (hint) {
            shown += "hint: " + one_line(*hint) + "\n";
        }
        show_stderr(shown);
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
        write_stdout(base::to_text(out) + "\n");
        return;
    }
    std::string routes;
    for (const auto& [verb, where] : report.routing) {
        routes += routes.empty() ? "" : ", ";
        routes += verb;
        routes += " \u2192 ";
        routes += where;
    }
    show_stdout("studio (generation, " + report.studio.url + "): " + state_of(report.studio) +
                "\n" + "editor (editing,    " + report.editor.url +
                "): " + state_of(report.editor) +
                (report.engine.is_null() ? "" : "  engine: " + base::to_text(report.engine)) +
                "\n" + "routing: " + routes + "\n");
}

} // namespace selmo::cli
