/*
 * Runs one verb from start to end. run_verb either hands over to the verb's own steps or builds
 * the verb's plan and passes it to carry_out. carry_out opens a client, makes the single call, and
 * then gives end_run every session that was opened, including those routing passed over. end_run
 * shows the outcome through the callback and returns the exit status.
 */
#include "verbs/runner.hpp"

#include <optional>
#include <vector>

#include "base/interrupt.hpp"
#include "frontend/live_line.hpp"
#include "frontend/output.hpp"
#include "suite/routing.hpp"
#include "verbs/ending.hpp"
#include "verbs/hints.hpp"

namespace selmo::verbs {

int run_verb(const Verb& verb, const cli::Options& options) {
    if (verb.steps != nullptr) {
        return verb.steps(options);
    }
    auto plan = verb.plan(verb, options);
    // The interrupt is checked before the planner's result, so a planner that failed while a
    // signal arrived still reports "cancelled" rather than its own message.
    if (base::interrupt_signal() != 0) {
        // Interrupted while reading a document: nothing was sent.
        options.output.failure("cancelled");
        return base::interrupted_status();
    }
    if (!plan) {
        options.output.failure(plan.error());
        return 1;
    }
    return carry_out(std::move(*plan), options.output);
}

int carry_out(CallPlan plan, const cli::Output& output) {
    std::vector<suite::Client> passed_over;
    // route starts at home and only routing changes it. A plan that is not routed keeps
    // home_missed false, so call_hint never takes that branch for it.
    suite::Route route{.app = plan.home, .home_missed = false};
    suite::Client client =
        plan.routed
            ? suite::open_for(plan.tool, plan.forced, plan.home, plan.timeout, &passed_over, &route)
            : suite::client_for(suite::suite_for(plan.home), plan.timeout);
    std::optional<cli::LiveLine> live;
    if (cli::live_line_wanted(output)) {
        live.emplace(std::string(plan.verb), client.suite.name);
    }
    auto outcome = client.call(plan.tool, std::move(plan.arguments), live ? &*live : nullptr);
    // The live line is destroyed right after the call, before end_run shows anything.
    live.reset();

    // The chosen client comes first, followed by each client that routing passed over. The
    // pointers stay valid because passed_over is not changed after this point.
    std::vector<suite::Client*> sessions = {&client};
    for (suite::Client& other : passed_over) {
        sessions.push_back(&other);
    }
    // Passing whether an outcome arrived as `answered` means a success is still shown even if an
    // interrupt came late. A failure after an interrupt ends as "cancelled" instead.
    return end_run(sessions, outcome.has_value(), output, [&] {
        if (!outcome) {
            output.failure(outcome.error().message, call_hint(plan, outcome.error(), route));
            return 1;
        }
        output.success(client.suite.name, plan.tool, outcome->text, outcome->structured);
        return 0;
    });
}

} // namespace selmo::verbs
