#include "cli/output.hpp"
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace {

std::optional<std::string_view> word_at(const std::vector<std::string>& words, std::size_t i) {
    return i < words.size() ? std::optional<std::string_view>(words[i]) : std::nullopt;
}

} // namespace

int cmd_project(const Args& args, bool json) {
    const auto words = positionals(args);
    if (words.empty()) {
        fail(json, "project needs a sub-verb: save | list | open");
        return 1;
    }
    const std::string& sub = words.front();
    Json arguments = Json::object();
    std::string_view tool;
    std::uint64_t fallback = 60;
    if (sub == "save") {
        const auto name = option_value(args, "--name");
        if (!name) {
            fail(json, "project save needs --name");
            return 1;
        }
        arguments["name"] = *name;
        if (auto added = add_storyboard(arguments, word_at(words, 1)); !added) {
            fail(json, added.error());
            return 1;
        }
        add_string(arguments, "project_id", args, "--id");
        tool = "project_save";
        fallback = 120;
    } else if (sub == "list") {
        tool = "project_list";
    } else if (sub == "open") {
        auto target = word_at(words, 1);
        if (!target) {
            target = option_value(args, "--id");
        }
        if (!target) {
            fail(json, "project open needs a project id or name");
            return 1;
        }
        arguments["id"] = *target;
        tool = "project_open";
    } else {
        fail(json, "unknown project sub-verb '" + sub + "' \u2014 save | list | open");
        return 1;
    }
    Client client = client_for(studio(), timeout_from(args, fallback));
    return call_and_show(json, client, tool, std::move(arguments));
}
