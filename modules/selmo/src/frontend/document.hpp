#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "frontend/output.hpp"

namespace selmo::cli {

// The largest document read: far above any storyboard or timeline.
inline constexpr std::size_t k_max_document = std::size_t{64} * 1024 * 1024;

// Reads one JSON document from the file at `path`, or from standard input when `path` is
// absent or "-". Fails with "stdin: ...", "read {path}: ..." (text that is not valid UTF-8
// reads "stream did not contain valid UTF-8", one past k_max_document "the document is larger
// than 64 MiB", one there is no memory for the system's "Cannot allocate memory") or "input is
// not valid JSON: ...".
std::expected<Json, std::string> read_doc(std::optional<std::string_view> path);

// read_doc for a verb's `what` ("storyboard", "timeline"). When it comes from standard input and
// that is a terminal, a person may not know they are being waited for: one line on standard
// error (when a person watches the run, see Output::person_watches) says what, and how to end it.
std::expected<Json, std::string>
read_document(std::string_view what, std::optional<std::string_view> path, const Output& output);

} // namespace selmo::cli
