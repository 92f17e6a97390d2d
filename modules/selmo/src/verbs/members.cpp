/*
 * Helpers shared by the planners: they copy option values into the argument object under the
 * tool's member names, and they build the final CallPlan. A value that fails to read is skipped
 * rather than reported, so a planner never fails over a bad number. call_plan also collects, from
 * the row's path members, the strings that call_hint later checks against the current folder.
 */
#include "verbs/members.hpp"

#include <cmath>

#include "base/numbers.hpp"
#include "frontend/document.hpp"

namespace selmo::verbs {

void add_string(Json& object, std::string_view key, const cli::Options& options,
                std::string_view option) {
    if (const auto value = options.value(option)) {
        object[std::string(key)] = *value;
    }
}

void add_integer(Json& object, std::string_view key, const cli::Options& options,
                 std::string_view option) {
    if (const auto value = options.value(option)) {
        // For example, "--limit 10" adds 10, while a value that read_integer rejects adds nothing
        // and raises no error.
        if (const auto number = base::read_integer(*value)) {
            object[std::string(key)] = *number;
        }
    }
}

void add_float(Json& object, std::string_view key, const cli::Options& options,
               std::string_view option) {
    if (const auto value = options.value(option)) {
        if (const auto number = base::read_float(*value)) {
            // JSON text has no form for infinity or NaN, hence the null in their place.
            object[std::string(key)] = std::isfinite(*number) ? Json(*number) : Json(nullptr);
        }
    }
}

std::optional<std::string_view> positional(const cli::Options& options, std::size_t index) {
    if (index >= options.positionals.size()) {
        return std::nullopt;
    }
    return options.positionals[index];
}

std::expected<void, std::string> add_storyboard(Json& object, std::optional<std::string_view> path,
                                                const cli::Options& options) {
    const auto doc = read_document("storyboard", path, options.output);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    // On failure, `object` is left untouched and the reader's message is returned, so the planner
    // can return it directly.
    object["storyboard_json"] = base::to_text(*doc);
    return {};
}

namespace {

// The strings of `value`: itself when it is one, the strings among its items when it is an array.
void add_strings(std::vector<std::string>& out, const Json& value) {
    if (value.is_string()) {
        out.push_back(value.get<std::string>());
    } else if (value.is_array()) {
        for (const Json& item : value) {
            if (item.is_string()) {
                out.push_back(item.get<std::string>());
            }
        }
    }
}

} // namespace

CallPlan call_plan(const Verb& verb, Json arguments, const cli::Options& options) {
    // Takes tools[0], which is the only tool for a row built with a single tool.
    return call_plan(verb, verb.tools[0], std::move(arguments), options);
}

CallPlan call_plan(const Verb& verb, const Tool& tool, Json arguments,
                   const cli::Options& options) {
    std::vector<std::string> paths;
    // A path member that is missing from the arguments, such as "audio_path" without --audio, adds
    // nothing. Paths keep the order of verb.paths, so the first one that names a local file gets
    // the hint.
    for (const std::string_view member : verb.paths) {
        if (const auto found = arguments.find(member); found != arguments.end()) {
            add_strings(paths, *found);
        }
    }
    // The time-out is traced from the table: compose without --timeout gets render_video's 900
    // seconds, while "--timeout 30" gives 30.
    return CallPlan{.verb = verb.name,
                    .tool = tool.name,
                    .arguments = std::move(arguments),
                    .home = verb.home,
                    .routed = verb.routed,
                    .timeout = options.timeout_or(tool.timeout),
                    .forced = options.app,
                    .paths = std::move(paths)};
}

} // namespace selmo::verbs
