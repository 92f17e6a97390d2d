#include "verbs/runner.hpp"

#include <optional>

#include "frontend/live_line.hpp"
#include "frontend/output.hpp"
#include "suite/routing.hpp"

int run_verb(const Verb& verb, const Options& options) {
    if (verb.steps != nullptr) {
        return verb.steps(options);
    }
    auto plan = verb.plan(verb, options);
    if (!plan) {
        fail(options.json, plan.error());
        return 1;
    }
    return carry_out(std::move(*plan), options);
}

int carry_out(CallPlan plan, const Options& options) {
    Client client = plan.routed ? open_for(plan.tool, options.app, plan.home, plan.timeout)
                                : client_for(suite_for(plan.home), plan.timeout);
    std::optional<LiveLine> live;
    if (live_line_wanted(options.json)) {
        live.emplace(std::string(plan.tool), client.suite.name);
    }
    auto outcome = client.call(plan.tool, std::move(plan.arguments), live ? &*live : nullptr);
    live.reset();
    if (!outcome) {
        fail(options.json, outcome.error());
        return 1;
    }
    emit(options.json, client.suite.name, plan.tool, std::move(outcome->text),
         std::move(outcome->structured));
    return 0;
}
