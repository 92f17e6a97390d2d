/*
 * Plans a gallery listing with optional type and limit. With neither option, the tool gets an
 * empty object; a limit that is not an integer is dropped.
 */
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

std::expected<CallPlan, std::string> plan_gallery(const Verb& verb, const cli::Options& options) {
    Json arguments = Json::object();
    add_string(arguments, "type", options, "--type");
    add_integer(arguments, "limit", options, "--limit");
    return call_plan(verb, std::move(arguments), options);
}

} // namespace selmo::verbs
