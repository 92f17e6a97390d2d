#include "cli/output.hpp"
#include "suite/routing.hpp"
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace {

// Every "--overlay" value in order; the scan resumes after each value, so a value is never
// taken for an option. Values that are not JSON are dropped.
Json overlays(const Args& args) {
    Json found = Json::array();
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--overlay") {
            continue;
        }
        ++i;
        if (auto value = parse_json(args[i])) {
            found.push_back(std::move(*value));
        }
    }
    return found;
}

} // namespace

int cmd_edit(const Args& args, bool json) {
    const auto words = positionals(args);
    Json arguments = Json::object();
    if (const auto gallery_id = option_value(args, "--gallery-id")) {
        arguments["galleryId"] = *gallery_id;
    } else if (!words.empty()) {
        arguments["filePath"] = words.front();
    } else {
        fail(json, "edit needs a source: <file> or --gallery-id ID");
        return 1;
    }
    add_integer(arguments, "trimStartMs", args, "--trim-start");
    add_integer(arguments, "trimEndMs", args, "--trim-end");
    add_float(arguments, "speed", args, "--speed");
    if (Json texts = overlays(args); !texts.empty()) {
        arguments["textOverlays"] = std::move(texts);
    }
    add_string(arguments, "prompt", args, "--label");
    Client client = open_for("edit_video_clip", args, &editor, timeout_from(args, 300));
    return call_and_show(json, client, "edit_video_clip", std::move(arguments));
}
