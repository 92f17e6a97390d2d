#include <future>

#include "frontend/output.hpp"
#include "suite/limits.hpp"
#include "suite/routing.hpp"
#include "verbs/ending.hpp"
#include "verbs/table.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

namespace {

using suite::k_status_timeout;

struct Finding {
    suite::Client client;
    bool up = false;
    std::vector<std::string> tools;
};

// Asks one application for its tools. The handshake's exchanges have the time-out each; the
// listing, however many pages it has, shares one.
Finding ask(suite::App app) {
    Finding found{.client = suite::client_for(suite::suite_for(app), k_status_timeout),
                  .up = false,
                  .tools = {}};
    if (!found.client.connect()) {
        return found;
    }
    auto tools = found.client.tool_names(suite::deadline_after(k_status_timeout));
    if (tools) {
        found.up = true;
        found.tools = std::move(*tools);
    }
    return found;
}

// What the render engine says of itself: the editor is asked first; null when nobody offers
// the check or it fails.
Json engine_of(Finding& studio_side, Finding& editor_side) {
    Finding* asked = suite::offers(editor_side.tools, "check_ffmpeg")   ? &editor_side
                     : suite::offers(studio_side.tools, "check_ffmpeg") ? &studio_side
                                                                        : nullptr;
    if (asked == nullptr) {
        return nullptr;
    }
    auto outcome = asked->client.call("check_ffmpeg", Json::object());
    if (!outcome) {
        return nullptr;
    }
    if (outcome->structured.is_null()) {
        return outcome->text;
    }
    return base::parse_json(outcome->structured.text()).value_or(Json(nullptr));
}

cli::SuiteState state_of(Finding& finding) {
    return cli::SuiteState{.up = finding.up,
                           .url = finding.client.suite.url,
                           .app = finding.client.suite.app,
                           .hint = finding.client.suite.hint,
                           .tools = std::move(finding.tools)};
}

} // namespace

int run_status(const cli::Options& options) {
    // Both applications are asked at once: two that hang cost one time-out, not two.
    auto studio_asked =
        std::async(std::launch::async | std::launch::deferred, ask, suite::App::studio);
    Finding editor_side = ask(suite::App::editor);
    Finding studio_side = studio_asked.get();
    Json engine = engine_of(studio_side, editor_side);
    const std::vector<suite::Client*> sessions = {&studio_side.client, &editor_side.client};
    // The engine check may be under way when an interrupt comes: the report is not made then.
    return end_run(sessions, false, options.output, [&] {
        // Where each routed verb would go, from the same rows the verbs call through.
        std::vector<std::pair<std::string, std::string>> routing;
        for (const Verb& verb : verb_table()) {
            if (verb.routed) {
                routing.emplace_back(verb.name,
                                     suite::routes_to(verb.tools[0].name, verb.home,
                                                      studio_side.tools, editor_side.tools));
            }
        }
        const bool up = studio_side.up || editor_side.up;
        options.output.status(cli::StatusReport{.studio = state_of(studio_side),
                                                .editor = state_of(editor_side),
                                                .engine = std::move(engine),
                                                .routing = std::move(routing)});
        return up ? 0 : 1;
    });
}

} // namespace selmo::verbs
