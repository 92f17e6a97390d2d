/*
 * Builds the edit call's arguments: one source, then optional trims, speed, overlays and label.
 * Each optional member is added only when its option is present and reads as the expected type.
 */
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

std::expected<CallPlan, std::string> plan_edit(const Verb& verb, const cli::Options& options) {
    Json arguments = Json::object();
    // --gallery-id wins over a positional file. When both are given, the file never reaches
    // "filePath", so call_plan collects no path for it.
    if (const auto gallery_id = options.value("--gallery-id")) {
        arguments["galleryId"] = *gallery_id;
    } else if (const auto file = positional(options, 0)) {
        arguments["filePath"] = *file;
    } else {
        return std::unexpected("edit needs a source: <file> or --gallery-id ID");
    }
    add_integer(arguments, "trimStartMs", options, "--trim-start");
    add_integer(arguments, "trimEndMs", options, "--trim-end");
    add_float(arguments, "speed", options, "--speed");
    // Every "--overlay" value in order; values that are not JSON are dropped.
    Json overlays = Json::array();
    for (const auto& text : options.overlays) {
        if (auto overlay = base::parse_json(text)) {
            overlays.push_back(std::move(*overlay));
        }
    }
    // An empty array is left out, so "textOverlays" appears only when at least one overlay parsed
    // as JSON.
    if (!overlays.empty()) {
        arguments["textOverlays"] = std::move(overlays);
    }
    // The --label text is sent under the member name "prompt".
    add_string(arguments, "prompt", options, "--label");
    return call_plan(verb, std::move(arguments), options);
}

} // namespace selmo::verbs
