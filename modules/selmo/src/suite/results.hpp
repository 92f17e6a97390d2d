#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace selmo::suite {

// What an answer's "error" says: "{} ({})", its "message" (or "rpc error") and its "code" (or 0
// when it is missing, not an integer, or past 64 bits).
std::string rpc_error(const Json& error);

// The text items of a tool result's "content", joined with "\n"; taken out of `result`, so that a
// single text, the common case, is moved rather than copied.
std::string joined_text(Json& result);

// Adds the tool names of one page of a listing's `result` to `names`: every "name" that is a
// string, or, with `only`, that name alone, and only once.
void add_tool_names(const Json& result, std::optional<std::string_view> only,
                    std::vector<std::string>& names);

} // namespace selmo::suite
