#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "frontend/options.hpp"
#include "suite/endpoints.hpp"

namespace selmo::verbs {

// What one verb will do: call `tool` with `arguments` on `home`, or, when `routed`, on whichever
// application advertises the tool (home first, or `forced`, the one "--app" forces), each
// exchange bounded by `timeout` seconds. The runner carries it out; the live line names `verb`.
struct CallPlan {
    std::string_view verb;
    std::string_view tool;
    Json arguments;
    suite::App home;
    bool routed;
    std::uint64_t timeout;
    std::optional<suite::App> forced = std::nullopt;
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
// calls and whether the call is routed, the tools it may call (the first unless an option or a
// sub-verb picks another) and each one's default time-out in seconds, and the options of its own
// that it reads (besides "--json", "--timeout" and, for a routed verb, "--app").
struct Verb {
    std::string_view name;
    std::string_view help;
    Planner plan = nullptr;
    Steps steps = nullptr;
    suite::App home = suite::App::studio;
    bool routed = false;
    std::array<std::string_view, 3> tools = {};
    std::array<std::uint64_t, 3> timeouts = {};
    std::span<const cli::OptionName> options = {};
};

} // namespace selmo::verbs
