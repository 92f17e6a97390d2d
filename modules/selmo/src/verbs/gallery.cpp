#include "cli/output.hpp"
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

int cmd_gallery(const Args& args, bool json) {
    Json arguments = Json::object();
    add_string(arguments, "type", args, "--type");
    add_integer(arguments, "limit", args, "--limit");
    Client client = client_for(studio(), timeout_from(args, 60));
    return call_and_show(json, client, "list_gallery", std::move(arguments));
}

int cmd_import(const Args& args, bool json) {
    const auto paths = positionals(args);
    if (paths.empty()) {
        fail(json, "import needs at least one file path");
        return 1;
    }
    Json arguments = Json::object();
    arguments["paths"] = paths;
    add_string(arguments, "type", args, "--type");
    add_string(arguments, "note", args, "--note");
    Client client = client_for(studio(), timeout_from(args, 120));
    return call_and_show(json, client, "import_media", std::move(arguments));
}
