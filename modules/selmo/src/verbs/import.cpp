/*
 * Plans one import of every positional path at once, sent as the "paths" array that the table
 * marks for path hints. Type and note are optional strings.
 */
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

std::expected<CallPlan, std::string> plan_import(const Verb& verb, const cli::Options& options) {
    if (options.positionals.empty()) {
        return std::unexpected("import needs at least one file path");
    }
    Json arguments = Json::object();
    arguments["paths"] = options.positionals;
    add_string(arguments, "type", options, "--type");
    add_string(arguments, "note", options, "--note");
    return call_plan(verb, std::move(arguments), options);
}

} // namespace selmo::verbs
