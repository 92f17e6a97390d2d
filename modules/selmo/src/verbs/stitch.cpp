#include "cli/output.hpp"
#include "suite/routing.hpp"
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

int cmd_stitch(const Args& args, bool json) {
    const auto paths = positionals(args);
    if (paths.empty()) {
        fail(json, "stitch needs at least one image/clip path");
        return 1;
    }
    Json arguments = Json::object();
    arguments["image_paths"] = paths;
    add_string(arguments, "audio_path", args, "--audio");
    add_integer(arguments, "seconds_per_image", args, "--seconds");
    add_integer(arguments, "width", args, "--width");
    add_integer(arguments, "height", args, "--height");
    add_integer(arguments, "fps", args, "--fps");
    Client client = open_for("stitch_video", args, &studio, timeout_from(args, 600));
    return call_and_show(json, client, "stitch_video", std::move(arguments));
}
