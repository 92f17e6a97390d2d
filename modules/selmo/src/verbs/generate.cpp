#include "cli/output.hpp"
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

int cmd_generate(std::string_view kind, const Args& args, bool json) {
    const auto words = positionals(args);
    if (words.empty()) {
        fail(json, std::string(kind) + " needs a prompt");
        return 1;
    }
    const std::string tool = "generate_" + std::string(kind) + "_file";
    Json arguments = Json::object();
    arguments["prompt"] = words.front();
    add_string(arguments, "model", args, "--model");
    if (kind != "music") {
        add_string(arguments, "aspect_ratio", args, "--aspect");
    }
    if (kind != "image") {
        add_integer(arguments, "duration_seconds", args, "--duration");
    }
    Client client = client_for(studio(), timeout_from(args, kind == "video" ? 600 : 300));
    return call_and_show(json, client, tool, std::move(arguments));
}
