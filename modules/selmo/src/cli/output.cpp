/*
 * Writes text to standard output or standard error, flushing after each write, and records in one
 * flag whether any write has failed, so the run can check output_failed at its end. emit and fail
 * choose between a JSON envelope on standard output and plain text.
 */
#include "cli/output.hpp"

#include <cstdio>
#include <string>

namespace {

// Set by any failed write and never cleared.
bool g_output_failed = false;

void write_to(std::FILE* stream, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
        std::fflush(stream) != 0) {
        g_output_failed = true;
        // clearerr lets later writes be tried again, while the flag still keeps the earlier
        // failure.
        std::clearerr(stream);
    }
}

} // namespace

void write_stdout(std::string_view text) { write_to(stdout, text); }

void write_stderr(std::string_view text) { write_to(stderr, text); }

bool output_failed() { return g_output_failed; }

void emit(bool json, std::string_view suite, std::string_view tool, std::string_view text,
          const Json& structured) {
    if (json) {
        Json out = Json::object();
        out["ok"] = true;
        out["suite"] = suite;
        out["tool"] = tool;
        out["text"] = text;
        out["structured"] = structured;
        write_stdout(to_text(out) + "\n");
        return;
    }
    // Without --json, a string "path" in structured is printed alone in place of the text.
    if (structured.is_object()) {
        const auto path = structured.find("path");
        if (path != structured.end() && path->is_string()) {
            write_stdout(path->get_ref<const std::string&>() + "\n");
            return;
        }
    }
    write_stdout(std::string(text) + "\n");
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
