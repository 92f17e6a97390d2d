#pragma once

#include <string_view>

#include "base/json.hpp"

// Shows a successful tool call. JSON mode: the success object on one line on standard output.
// Human mode: the structured value's string "path" when it has one, else the text. Takes the
// text and the structured value over, so that a large reply is written without a copy.
void emit(bool json, std::string_view suite, std::string_view tool, std::string text,
          Json structured);

// Shows a failure. JSON mode: the failure object on standard output. Human mode:
// "brovik-selmo: " and the message on standard error; on a terminal a message longer than
// k_shown_message bytes (one quoting a peer's whole body, say) is cut.
void fail(bool json, std::string_view message);

// How much of a failure message a terminal shows.
inline constexpr std::size_t k_shown_message = 400;

// Writes `text` for a person to standard output or standard error. On a terminal, control
// characters are shown instead of obeyed (see visible in terminal.hpp); elsewhere the text
// goes out as it is.
void show_stdout(std::string_view text);
void show_stderr(std::string_view text);

// Writes `text` to standard output as it is (a JSON line, the version).
void write_stdout(std::string_view text);

// True once any write to standard output or standard error has failed. A write to a
// descriptor that is not ready (non-blocking) waits for it; a full disk is remembered, never
// fatal. A pipe whose reader has closed is no failure: the text is dropped without a word.
bool output_failed();
