#pragma once

#include <string_view>

#include "base/json.hpp"

// Shows a successful tool call. JSON mode: the success object on one line on standard output.
// Human mode: the structured value's string "path" when it has one, else the text. Takes the
// text and the structured value over, so that a large reply is written without a copy.
void emit(bool json, std::string_view suite, std::string_view tool, std::string text,
          Json structured);

// Shows a failure. JSON mode: the failure object on standard output. Human mode:
// "brovik-selmo: " and the message on standard error.
void fail(bool json, std::string_view message);

// Writes `text` to standard output or standard error and flushes it. A write that fails (a
// closed pipe, a full disk) is remembered, never fatal.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// True once any write to standard output or standard error has failed.
bool output_failed();
