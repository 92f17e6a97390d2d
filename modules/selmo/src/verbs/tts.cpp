#include "cli/output.hpp"
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

int cmd_tts(const Args& args, bool json) {
    const auto words = positionals(args);
    if (words.empty()) {
        fail(json, "tts needs text");
        return 1;
    }
    const bool local = has_flag(args, "--local");
    Json arguments = Json::object();
    arguments["text"] = words.front();
    add_string(arguments, "voice", args, "--voice");
    if (local) {
        // Only the local engine takes a speaking rate.
        add_float(arguments, "rate", args, "--rate");
    }
    Client client = client_for(studio(), timeout_from(args, 300));
    return call_and_show(json, client, local ? "text_to_speech_local" : "text_to_speech",
                         std::move(arguments));
}
