#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/output.hpp"
#include "suite/endpoints.hpp"

namespace selmo::cli {

// A verb's arguments: the process arguments after the verb, options and values included.
using Args = std::vector<std::string>;

// An option: its exact spelling, and whether it takes the element after it as its value (a
// flag takes none).
struct OptionName {
    std::string_view name;
    bool takes_value = false;
};

// The options every verb shares; each verb's row in the verb table adds its own.
inline constexpr OptionName k_common_options[] = {
    {"--json", false},
    {"--timeout", true},
    {"--app", true},
};

// A verb's arguments, read once. The value of an option is the element after its first exact
// occurrence (an occurrence that stands last has none, and later ones are not looked at); a
// flag is set when some element is exactly it.
struct Options {
    // Everything that is not an option, in order: "-" and the empty string count as positional,
    // and the element after a value option is skipped.
    std::vector<std::string> positionals;
    // Each value option that occurs, in the order of first occurrence, with its value; none
    // when that occurrence stands last.
    using Value = std::pair<std::string_view, std::optional<std::string>>;
    std::vector<Value> values;
    // Every "--overlay" value in order, the scan resuming after each value.
    std::vector<std::string> overlays;
    // The flags that occur, each once.
    std::vector<std::string_view> flags;
    // "--json": the run's output is one JSON line for a program.
    Output output;
    // "--timeout" as '+' and digits within 64 bits; absent when missing or unusable.
    std::optional<std::uint64_t> timeout;
    // The application "--app" forces: studio or swift, editor or tauri; absent for any other.
    std::optional<suite::App> app;

    // The value of `option`; absent when it has none or is not a known value option.
    std::optional<std::string_view> value(std::string_view option) const;
    // Whether the flag `name` occurs; false for a name that is not a known flag.
    bool flag(std::string_view name) const;
    // The time-out in seconds: "--timeout" when usable, else `fallback`.
    std::uint64_t timeout_or(std::uint64_t fallback) const { return timeout.value_or(fallback); }
};

// Reads a verb's arguments, knowing the options `names` (the verb table's list, or the common
// options alone); the result refers to their spellings. Never fails: an unknown option is dropped
// alone, and an unusable value counts as absent.
Options read_options(const Args& args, std::span<const OptionName> names = k_common_options);

} // namespace selmo::cli
