/*
 * Plans a tts call: the first positional word is the text, and without one it fails before
 * anything is sent. Voice comes from --voice, and --local picks the local engine, which alone gets
 * a rate.
 */
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

std::expected<CallPlan, std::string> plan_tts(const Verb& verb, const cli::Options& options) {
    const auto text = positional(options, 0);
    if (!text) {
        return std::unexpected("tts needs text");
    }
    Json arguments = Json::object();
    arguments["text"] = *text;
    add_string(arguments, "voice", options, "--voice");
    if (options.flag("--local")) {
        // Only the local engine takes a speaking rate.
        add_float(arguments, "rate", options, "--rate");
    }
    // The same flag picks the TtsTool, whose order follows the tools of the tts row.
    return call_plan(verb, options.flag("--local") ? TtsTool::local : TtsTool::remote,
                     std::move(arguments), options);
}

} // namespace selmo::verbs
