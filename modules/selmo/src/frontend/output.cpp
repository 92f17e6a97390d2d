#include "frontend/output.hpp"

#include <cerrno>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "base/json_writer.hpp"
#include "frontend/terminal.hpp"

namespace selmo::cli {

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
template <class Structured>
void write_success(std::string_view suite, std::string_view tool, std::string_view text,
                   const Structured& structured) {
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

std::optional<std::string> path_of(const Json& structured) {
    if (!structured.is_object()) {
        return std::nullopt;
    }
    const auto found = structured.find("path");
    if (found == structured.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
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

void write_stderr(std::string_view text) {
    write_all(STDERR_FILENO, text);
}

bool output_failed() {
    return g_output_failed;
}

void Output::success(std::string_view suite, std::string_view tool, const std::string& text,
                     const base::RawJson& structured) const {
    if (m_json) {
        write_success(suite, tool, text, structured);
    } else {
        show_success(path_of(structured), text);
    }
}

void Output::success(std::string_view suite, std::string_view tool, const std::string& text,
                     const Json& structured) const {
    if (m_json) {
        write_success(suite, tool, text, structured);
    } else {
        show_success(path_of(structured), text);
    }
}

void Output::failure(std::string_view message) const {
    if (m_json) {
        Json out = Json::object();
        out["ok"] = false;
        out["error"] = message;
        write_stdout(base::to_text(out) + "\n");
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
