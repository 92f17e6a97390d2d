#pragma once

#include <string>
#include <string_view>

namespace selmo::cli {

// The trace of the HTTP exchanges (see base/trace.hpp) on standard error, for a person.

// True when `value`, BROVIK_SELMO_TRACE's (null when unset), asks for the trace: any value but
// the empty one and "0".
bool trace_wanted(const char* value);

// Sends the trace to standard error from now on when BROVIK_SELMO_TRACE asks for it. Call once,
// before any exchange.
void trace_if_asked();

// One line of the trace as standard error gets it: `start`, then `text` with its control
// characters shown, not obeyed (see visible in terminal.hpp), then a line feed. A peer's bytes
// go to a terminal, or to a file read on one later: they must not drive it, nor split the line.
std::string trace_line(std::string_view start, std::string_view text);

} // namespace selmo::cli
