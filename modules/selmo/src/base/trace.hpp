#pragma once

// The trace of the HTTP exchanges, for a person finding out what went wrong with an application
// (BROVIK_SELMO_TRACE). It is off until the front end hands it a sink; the layers below hand it
// what they send and read, and print nothing else. Each line: the wall-clock time with
// milliseconds, the exchange's number in brackets, then ">" for what went out, "<" for what came
// in, "*" for what libcurl says of the connection, and the text: "12:00:00.123 [2] > POST /mcp
// HTTP/1.1".

#include <cstddef>
#include <string>
#include <string_view>

namespace selmo::base {

// Receives one line of the trace: `start` (the time, the exchange, the way, and a blank when
// text follows) and `text` as it came, control characters and all, neither with a line end.
// Called from one thread at a time, the lines of one record together.
using TraceSink = void (*)(std::string_view start, std::string_view text);

// Sends the trace to `sink` from now on; null turns it off. Call before any exchange starts.
void trace_to(TraceSink sink);

// True while a sink takes the trace.
bool tracing();

// A number for a new exchange: 1, 2, 3... in the order they are asked for, in every thread.
unsigned next_exchange();

// Hands `text` to the sink line by line, each with the time, `exchange` and `way` ('>', '<' or
// '*'). Lines end at LF, with a CR before it dropped; a line end at the very end of `text` ends
// its last line. Does nothing when no sink is set or `text` is empty.
void trace(unsigned exchange, char way, std::string_view text);

// `start`, the first bytes of a body of `total` bytes, as the trace shows it: whole when it is
// all of it and at most `keep` bytes; else at most `keep` bytes of it, cut where a UTF-8
// character starts, and " ... (N bytes in all)".
std::string trace_cut(std::string_view start, std::size_t total, std::size_t keep);

} // namespace selmo::base
