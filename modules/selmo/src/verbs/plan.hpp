#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "frontend/options.hpp"
#include "suite/endpoints.hpp"

namespace selmo::verbs {

// What one verb will do: call `tool` with `arguments` on `home`, or, when `routed`, on whichever
// application advertises the tool (home first, or `forced`, the one "--app" forces), each
// exchange bounded by `timeout` seconds. The runner carries it out; the live line names `verb`.
// `paths` are the arguments' paths that the application opens, as they were typed.
struct CallPlan {
    std::string_view verb;
    std::string_view tool;
    Json arguments;
    suite::App home;
    bool routed;
    std::uint64_t timeout;
    std::optional<suite::App> forced = std::nullopt;
    std::vector<std::string> paths = {};
};

// A tool a verb may call, and its default time-out in seconds.
struct Tool {
    std::string_view name;
    std::uint64_t timeout = 0;
};

struct Verb;

// Turns a verb's options into its plan, or fails with a usage message. Reads documents, but
// never talks to an application.
using Planner = std::expected<CallPlan, std::string> (*)(const Verb& verb,
                                                         const cli::Options& options);

// Runs a verb that takes steps of its own instead of one planned call; returns the exit status.
using Steps = int (*)(const cli::Options& options);

// One row of the verb table: the verb, its lines of the help text (none when the line of the row
// before names it too, as "image|video|music" does), how it is carried out, the application it
// calls and whether the call is routed, the tools it may call (the first, unless the verb names
// another by its own enum in verbs.hpp), the options of its own that it reads (besides "--json",
// "--timeout" and, for a routed verb, "--app"), and the members of its arguments that hold paths
// the application opens (a string, or an array of strings).
struct Verb {
    std::string_view name;
    std::string_view help;
    Planner plan = nullptr;
    Steps steps = nullptr;
    suite::App home = suite::App::studio;
    bool routed = false;
    std::array<Tool, 3> tools = {};
    std::span<const cli::OptionName> options = {};
    std::span<const std::string_view> paths = {};
};

} // namespace selmo::verbs
