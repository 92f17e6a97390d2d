/*
 * Sends the shared trace to standard error when BROVIK_SELMO_TRACE asks for it, writing each line
 * through trace_line so a peer's text is shown rather than obeyed.
 */
#include "frontend/trace.hpp"

#include <cstdlib>
#include <cstring>

#include "base/trace.hpp"
#include "frontend/output.hpp"
#include "frontend/terminal.hpp"

namespace selmo::cli {

namespace {

void to_stderr(std::string_view start, std::string_view text) {
    write_stderr(trace_line(start, text));
}

} // namespace

bool trace_wanted(const char* value) {
    // Only the empty value and "0" leave the trace off, so "00" or "false" turn it on.
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

void trace_if_asked() {
    if (trace_wanted(std::getenv("BROVIK_SELMO_TRACE"))) {
        base::trace_to(&to_stderr);
    }
}

std::string trace_line(std::string_view start, std::string_view text) {
    std::string line(start);
    line += visible(text);
    line += '\n';
    return line;
}

} // namespace selmo::cli
