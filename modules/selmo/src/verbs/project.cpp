/*
 * Plans the project verb, whose first positional picks save, list or open. Each branch passes its
 * ProjectTool to call_plan, which indexes the row's tools by the enum's value, so the row must
 * list the tools in the enum's order.
 */
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

std::expected<CallPlan, std::string> plan_project(const Verb& verb, const cli::Options& options) {
    const auto sub = positional(options, 0);
    if (!sub) {
        return std::unexpected("project needs a sub-verb: save | list | open");
    }
    Json arguments = Json::object();
    if (*sub == "save") {
        const auto name = options.value("--name");
        if (!name) {
            return std::unexpected("project save needs --name");
        }
        arguments["name"] = *name;
        // The storyboard is the second positional, after the sub-verb; when there is none,
        // add_storyboard reads standard input. The name is already set when this fails, but the
        // arguments are then discarded.
        if (auto added = add_storyboard(arguments, positional(options, 1), options); !added) {
            return std::unexpected(added.error());
        }
        add_string(arguments, "project_id", options, "--id");
        return call_plan(verb, ProjectTool::save, std::move(arguments), options);
    }
    if (*sub == "list") {
        return call_plan(verb, ProjectTool::list, std::move(arguments), options);
    }
    if (*sub == "open") {
        // A positional target wins; --id is read only when no second positional was given. Either
        // value is sent as "id".
        const auto target = positional(options, 1).or_else([&] { return options.value("--id"); });
        if (!target) {
            return std::unexpected("project open needs a project id or name");
        }
        arguments["id"] = *target;
        return call_plan(verb, ProjectTool::open, std::move(arguments), options);
    }
    // Any other sub-verb, including a misspelled one, fails before any call is planned.
    return std::unexpected("unknown project sub-verb '" + std::string(*sub) +
                           "' \u2014 save | list | open");
}

} // namespace selmo::verbs
