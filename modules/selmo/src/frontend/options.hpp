#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/output.hpp"
#include "suite/endpoints.hpp"

// A verb's arguments: the process arguments after the verb, options and values included.
using Args = std::vector<std::string>;

// The options that take the element after them as their value, whatever the verb.
inline constexpr std::array<std::string_view, 24> k_value_options = {
    "--app",     "--aspect",   "--audio",      "--duration", "--fps",     "--gallery-id",
    "--height",  "--id",       "--label",      "--limit",    "--model",   "--name",
    "--note",    "--overlay",  "--project",    "--rate",     "--seconds", "--speed",
    "--timeout", "--trim-end", "--trim-start", "--type",     "--voice",   "--width",
};

// A verb's arguments, read once. The value of an option is the element after its first exact
// occurrence (an occurrence that stands last has none, and later ones are not looked at); a
// flag is set when some element is exactly it.
struct Options {
    // Everything that is not an option, in order: "-" and the empty string count as positional,
    // and the element after a value option is skipped.
    std::vector<std::string> positionals;
    // Each value option's value, in the order of k_value_options; absent when it has none.
    std::array<std::optional<std::string>, k_value_options.size()> values;
    // Every "--overlay" value in order, the scan resuming after each value.
    std::vector<std::string> overlays;
    // "--json": the run's output is one JSON line for a program.
    Output output;
    bool draft = false;
    bool local = false;
    // "--timeout" as '+' and digits within 64 bits; absent when missing or unusable.
    std::optional<std::uint64_t> timeout;
    // The application "--app" forces: studio or swift, editor or tauri; absent for any other.
    std::optional<App> app;

    // The value of `option`, one of k_value_options; absent when it has none.
    std::optional<std::string_view> value(std::string_view option) const;
    // The time-out in seconds: "--timeout" when usable, else `fallback`.
    std::uint64_t timeout_or(std::uint64_t fallback) const { return timeout.value_or(fallback); }
};

// Reads a verb's arguments. Never fails: an unusable value counts as absent.
Options read_options(const Args& args);
