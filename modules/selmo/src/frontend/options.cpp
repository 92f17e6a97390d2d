#include "frontend/options.hpp"

#include <algorithm>
#include <limits>

#include "base/numbers.hpp"

namespace {

std::size_t value_slot(std::string_view option) {
    return static_cast<std::size_t>(std::ranges::find(k_value_options, option) -
                                    k_value_options.begin());
}

std::optional<App> forced_app(std::optional<std::string_view> value) {
    if (value == "studio" || value == "swift") {
        return App::studio;
    }
    if (value == "editor" || value == "tauri") {
        return App::editor;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> Options::value(std::string_view option) const {
    const std::size_t slot = value_slot(option);
    if (slot == values.size() || !values[slot]) {
        return std::nullopt;
    }
    return *values[slot];
}

Options read_options(const Args& args) {
    Options options;
    bool json = false;
    std::array<bool, k_value_options.size()> seen{};
    bool skip = false;
    bool in_overlay_value = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_next = i + 1 < args.size();
        // Every option's first occurrence counts, even one that is the value of another.
        if (const std::size_t slot = value_slot(arg); slot < seen.size() && !seen[slot]) {
            seen[slot] = true;
            if (has_next) {
                options.values[slot] = args[i + 1];
            }
        }
        // "--overlay" values are collected from every occurrence; a value is never an option.
        if (in_overlay_value) {
            in_overlay_value = false;
        } else if (arg == "--overlay" && has_next) {
            options.overlays.push_back(args[i + 1]);
            in_overlay_value = true;
        }
        json = json || arg == "--json";
        options.draft = options.draft || arg == "--draft";
        options.local = options.local || arg == "--local";
        if (skip) {
            skip = false;
        } else if (arg.empty() || arg == "-" || arg.front() != '-') {
            options.positionals.push_back(arg);
        } else {
            skip = value_slot(arg) < k_value_options.size();
        }
    }
    if (const auto timeout = options.value("--timeout")) {
        options.timeout = read_unsigned(*timeout, std::numeric_limits<std::uint64_t>::max());
    }
    options.app = forced_app(options.value("--app"));
    options.output = Output(json);
    return options;
}
