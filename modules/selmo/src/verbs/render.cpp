#include "cli/output.hpp"
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

int cmd_render(const Args& args, bool json) {
    const bool draft = has_flag(args, "--draft");
    Json arguments = Json::object();
    if (const auto project = option_value(args, "--project")) {
        if (draft) {
            fail(json, "--draft drafts a new storyboard; it can't take --project");
            return 1;
        }
        arguments["project_id"] = *project;
    } else {
        const auto words = positionals(args);
        const auto path = words.empty() ? std::nullopt
                                        : std::optional<std::string_view>(words.front());
        if (auto added = add_storyboard(arguments, path); !added) {
            fail(json, added.error());
            return 1;
        }
        add_string(arguments, "name", args, "--name");
    }
    Client client = client_for(studio(), timeout_from(args, 900));
    return call_and_show(json, client, draft ? "draft_storyboard" : "render_storyboard",
                         std::move(arguments));
}
