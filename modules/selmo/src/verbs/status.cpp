#include <future>

#include "base/interrupt.hpp"
#include "frontend/output.hpp"
#include "suite/routing.hpp"
#include "verbs/table.hpp"
#include "verbs/verbs.hpp"

namespace {

// The report answers quickly when an application is down, whatever --timeout says.
constexpr std::uint64_t k_status_timeout = 3;

struct Finding {
    Client client;
    bool up = false;
    std::vector<std::string> tools;
};

// Asks one application for its tools. The handshake's exchanges have the time-out each; the
// listing, however many pages it has, shares one.
Finding ask(App app) {
    Finding found{.client = client_for(suite_for(app), k_status_timeout), .up = false, .tools = {}};
    if (!found.client.connect()) {
        return found;
    }
    auto tools = found.client.tool_names(deadline_after(k_status_timeout));
    if (tools) {
        found.up = true;
        found.tools = std::move(*tools);
    }
    return found;
}

// What the render engine says of itself: the editor is asked first; null when nobody offers
// the check or it fails.
Json engine_of(Finding& studio_side, Finding& editor_side) {
    Finding* asked = offers(editor_side.tools, "check_ffmpeg")   ? &editor_side
                     : offers(studio_side.tools, "check_ffmpeg") ? &studio_side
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
    return parse_json(outcome->structured.text()).value_or(Json(nullptr));
}

SuiteState state_of(Finding& finding) {
    return SuiteState{.up = finding.up,
                      .url = finding.client.suite.url,
                      .app = finding.client.suite.app,
                      .hint = finding.client.suite.hint,
                      .tools = std::move(finding.tools)};
}

} // namespace

int run_status(const Options& options) {
    // Both applications are asked at once: two that hang cost one time-out, not two.
    auto studio_asked = std::async(std::launch::async | std::launch::deferred, ask, App::studio);
    Finding editor_side = ask(App::editor);
    Finding studio_side = studio_asked.get();
    Json engine = engine_of(studio_side, editor_side);
    const std::vector<Client*> sessions = {&studio_side.client, &editor_side.client};
    if (interrupt_signal() != 0) {
        interrupt_handled();
        // The engine check may be under way; it is cancelled, and both sessions end.
        for (Client* client : sessions) {
            client->cancel_unfinished();
        }
        options.output.failure("cancelled");
        end_sessions(sessions);
        return 128 + interrupt_signal();
    }
    for (Client* client : sessions) {
        // An engine check the time-out ended need not go on.
        client->cancel_unfinished();
    }

    // Where each routed verb would go, from the same rows the verbs call through.
    std::vector<std::pair<std::string, std::string>> routing;
    for (const Verb& verb : verb_table()) {
        if (verb.routed) {
            routing.emplace_back(verb.name, routes_to(verb.tools[0], name_of(verb.home),
                                                      studio_side.tools, editor_side.tools));
        }
    }
    const bool up = studio_side.up || editor_side.up;
    options.output.status(StatusReport{.studio = state_of(studio_side),
                                       .editor = state_of(editor_side),
                                       .engine = std::move(engine),
                                       .routing = std::move(routing)});
    interrupt_handled();
    // Both sessions end at once as well.
    end_sessions(sessions);
    return up ? 0 : 1;
}
