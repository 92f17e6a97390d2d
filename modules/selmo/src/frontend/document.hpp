#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

// Reads one JSON document from the file at `path`, or from standard input when `path` is
// absent or "-". Fails with "stdin: ...", "read {path}: ..." (text that is not valid UTF-8
// reads "stream did not contain valid UTF-8") or "input is not valid JSON: ...".
std::expected<Json, std::string> read_doc(std::optional<std::string_view> path);
