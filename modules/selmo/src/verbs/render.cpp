/*
 * Plans a render, either of a saved project named by --project or of a storyboard document.
 * --draft chooses the draft tool, which works from a storyboard only.
 */
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

std::expected<CallPlan, std::string> plan_render(const Verb& verb, const cli::Options& options) {
    Json arguments = Json::object();
    if (const auto project = options.value("--project")) {
        // --draft with --project is refused outright, rather than one of the two being ignored.
        if (options.flag("--draft")) {
            return std::unexpected("--draft drafts a new storyboard; it can't take --project");
        }
        arguments["project_id"] = *project;
    } else {
        if (auto added = add_storyboard(arguments, positional(options, 0), options); !added) {
            return std::unexpected(added.error());
        }
        // --name is read only alongside a storyboard; next to --project it is ignored.
        add_string(arguments, "name", options, "--name");
    }
    return call_plan(verb, options.flag("--draft") ? RenderTool::draft : RenderTool::storyboard,
                     std::move(arguments), options);
}

} // namespace selmo::verbs
