#include "cli/output.hpp"
#include "suite/routing.hpp"
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

int cmd_duration(const Args& args, bool json) {
    const auto paths = positionals(args);
    if (paths.empty()) {
        fail(json, "duration needs an audio file path");
        return 1;
    }
    Client client = open_for("get_audio_duration", args, &editor, timeout_from(args, 60));
    Json arguments = Json::object();
    arguments["audioPath"] = paths.front();
    return call_and_show(json, client, "get_audio_duration", std::move(arguments));
}
