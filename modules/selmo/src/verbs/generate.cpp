/*
 * One planner serves the image, video and music rows, telling them apart by the row's verb name.
 * The prompt is the first positional and is required.
 */
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

std::expected<CallPlan, std::string> plan_generate(const Verb& verb, const cli::Options& options) {
    const std::string_view kind = verb.name;
    const auto prompt = positional(options, 0);
    if (!prompt) {
        return std::unexpected(std::string(kind) + " needs a prompt");
    }
    Json arguments = Json::object();
    arguments["prompt"] = *prompt;
    add_string(arguments, "model", options, "--model");
    // Music takes no aspect ratio and an image no duration, so those options are read only for the
    // other kinds. This matches the option lists the table gives each row.
    if (kind != "music") {
        add_string(arguments, "aspect_ratio", options, "--aspect");
    }
    if (kind != "image") {
        add_integer(arguments, "duration_seconds", options, "--duration");
    }
    return call_plan(verb, std::move(arguments), options);
}

} // namespace selmo::verbs
