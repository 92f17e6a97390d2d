/*
 * Plans the editor's duration call from the one positional audio path. The path is sent as
 * "audioPath", which the table lists as a path member for call hints.
 */
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

std::expected<CallPlan, std::string> plan_duration(const Verb& verb, const cli::Options& options) {
    const auto path = positional(options, 0);
    if (!path) {
        return std::unexpected("duration needs an audio file path");
    }
    Json arguments = Json::object();
    arguments["audioPath"] = *path;
    return call_plan(verb, std::move(arguments), options);
}

} // namespace selmo::verbs
