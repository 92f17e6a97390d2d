/*
 * Scans the argument list once against a table of known option names and builds an Options record
 * from it. The record holds the values of options that take one, the flags, every --overlay value
 * and the positional arguments. After the scan, --timeout, --app and --json are turned into the
 * timeout, the forced application and the Output. value and flag look entries up by name.
 */
#include "frontend/options.hpp"

#include <algorithm>
#include <limits>

#include "base/numbers.hpp"

namespace selmo::cli {

namespace {

std::optional<suite::App> forced_app(std::optional<std::string_view> value) {
    // An absent value compares unequal to every name, so no --app, or an unknown name, gives
    // nullopt.
    if (value == "studio" || value == "swift") {
        return suite::App::studio;
    }
    if (value == "editor" || value == "tauri") {
        return suite::App::editor;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> Options::value(std::string_view option) const {
    const auto found = std::ranges::find(values, option, &Value::first);
    if (found == values.end()) {
        return std::nullopt;
    }
    const std::optional<std::string>& value = found->second;
    // Gives nullopt both when the option never appeared and when it was the last argument, with no
    // value after it.
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

bool Options::flag(std::string_view name) const {
    return std::ranges::find(flags, name) != flags.end();
}

Options read_options(const Args& args, std::span<const OptionName> names) {
    Options options;
    bool skip = false;
    bool in_overlay_value = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_next = i + 1 < args.size();
        const auto known = std::ranges::find(names, arg, &OptionName::name);
        const bool takes_value = known != names.end() && known->takes_value;
        // Every option's first occurrence counts, even one that is the value of another.
        if (takes_value && std::ranges::find(options.values, known->name, &Options::Value::first) ==
                               options.values.end()) {
            options.values.emplace_back(known->name,
                                        has_next ? std::optional(args[i + 1]) : std::nullopt);
        }
        if (known != names.end() && !takes_value && !options.flag(known->name)) {
            options.flags.push_back(known->name);
        }
        // "--overlay" values are collected from every occurrence; a value is never an option.
        if (in_overlay_value) {
            in_overlay_value = false;
        } else if (arg == "--overlay" && has_next) {
            options.overlays.push_back(args[i + 1]);
            in_overlay_value = true;
        }
        // skip keeps the argument after a value-taking option out of the positionals. E.g. in
        // --app --timeout 5, --app takes --timeout as its value and --timeout still takes 5, but
        // only --timeout is skipped, so 5 also becomes a positional.
        if (skip) {
            skip = false;
        } else if (arg.empty() || arg == "-" || arg.front() != '-') {
            options.positionals.push_back(arg);
        } else {
            skip = takes_value;
        }
    }
    if (const auto timeout = options.value("--timeout")) {
        options.timeout = base::read_unsigned(*timeout, std::numeric_limits<std::uint64_t>::max());
    }
    options.app = forced_app(options.value("--app"));
    options.output = Output(options.flag("--json"));
    return options;
}

} // namespace selmo::cli
