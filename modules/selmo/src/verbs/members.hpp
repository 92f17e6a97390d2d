#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/json.hpp"
#include "frontend/options.hpp"
#include "verbs/plan.hpp"

namespace selmo::verbs {

// Appends `key` with the value of `option` as a string, when the option has a value.
void add_string(Json& object, std::string_view key, const cli::Options& options,
                std::string_view option);

// Appends `key` with the value of `option` as an integer, when it reads as a signed 64-bit
// decimal; any other value is dropped in silence.
void add_integer(Json& object, std::string_view key, const cli::Options& options,
                 std::string_view option);

// Appends `key` with the value of `option` as a float (null for infinity and NaN), when it
// reads as a decimal floating-point number; any other value is dropped in silence.
void add_float(Json& object, std::string_view key, const cli::Options& options,
               std::string_view option);

// The positional argument at `index`, when there is one.
std::optional<std::string_view> positional(const cli::Options& options, std::size_t index);

// Reads the storyboard at `path` (standard input when absent) into `object` as compact JSON text
// under "storyboard_json". Fails with the reader's message.
std::expected<void, std::string> add_storyboard(Json& object, std::optional<std::string_view> path,
                                                const cli::Options& options);

// The plan of a call of the row's first tool (the only one, for most verbs) with `arguments`, the
// row's application and routing, the application "--app" forces, the time-out of "--timeout" or
// else the tool's default, and the paths among the arguments that the application opens.
CallPlan call_plan(const Verb& verb, Json arguments, const cli::Options& options);

// call_plan for `tool`, one of the row's tools.
CallPlan call_plan(const Verb& verb, const Tool& tool, Json arguments, const cli::Options& options);

// call_plan for the row's tool that `tool`, of the verb's own enum (verbs.hpp), names.
template <class Named>
    requires std::is_enum_v<Named>
CallPlan call_plan(const Verb& verb, Named tool, Json arguments, const cli::Options& options) {
    return call_plan(verb, verb.tools[static_cast<std::size_t>(tool)], std::move(arguments),
                     options);
}

} // namespace selmo::verbs
