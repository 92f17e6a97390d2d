/*
 * Plans a stitch of every positional image or clip path, in the order typed, with optional audio,
 * timing and frame options. Seconds, width, height and fps are dropped when they do not read as
 * integers.
 */
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

std::expected<CallPlan, std::string> plan_stitch(const Verb& verb, const cli::Options& options) {
    if (options.positionals.empty()) {
        return std::unexpected("stitch needs at least one image/clip path");
    }
    Json arguments = Json::object();
    arguments["image_paths"] = options.positionals;
    add_string(arguments, "audio_path", options, "--audio");
    add_integer(arguments, "seconds_per_image", options, "--seconds");
    add_integer(arguments, "width", options, "--width");
    add_integer(arguments, "height", options, "--height");
    add_integer(arguments, "fps", options, "--fps");
    return call_plan(verb, std::move(arguments), options);
}

} // namespace selmo::verbs
