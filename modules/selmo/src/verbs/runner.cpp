#include "verbs/runner.hpp"

#include <optional>
#include <vector>

#include "base/interrupt.hpp"
#include "frontend/live_line.hpp"
#include "frontend/output.hpp"
#include "suite/routing.hpp"

namespace selmo::verbs {

namespace {

// The exit status after an interrupt: 128 + the signal, as a shell reports it.
int interrupted_status() {
    return 128 + base::interrupt_signal();
}

} // namespace

int run_verb(const Verb& verb, const cli::Options& options) {
    if (verb.steps != nullptr) {
        return verb.steps(options);
    }
    auto plan = verb.plan(verb, options);
    if (base::interrupt_signal() != 0) {
        // Interrupted while reading a document: nothing was sent.
        options.output.failure("cancelled");
        return interrupted_status();
    }
    if (!plan) {
        options.output.failure(plan.error());
        return 1;
    }
    return carry_out(std::move(*plan), options.output);
}

int carry_out(CallPlan plan, const cli::Output& output) {
    std::vector<suite::Client> passed_over;
    suite::Client client =
        plan.routed ? suite::open_for(plan.tool, plan.forced, plan.home, plan.timeout, &passed_over)
                    : suite::client_for(suite::suite_for(plan.home), plan.timeout);
    std::optional<cli::LiveLine> live;
    if (cli::live_line_wanted(output)) {
        live.emplace(std::string(plan.verb), client.suite.name);
    }
    auto outcome = client.call(plan.tool, std::move(plan.arguments), live ? &*live : nullptr);
    live.reset();

    std::vector<suite::Client*> sessions = {&client};
    for (suite::Client& other : passed_over) {
        sessions.push_back(&other);
    }
    if (!outcome && base::interrupt_signal() != 0) {
        base::interrupt_handled();
        // A call under way is cancelled, so that the application stops its work; one that was
        // not yet sent leaves nothing to tell. Every session opened so far is ended, whatever
        // step the interrupt came at.
        client.cancel_unfinished();
        output.failure("cancelled");
        suite::end_sessions(sessions);
        return interrupted_status();
    }
    // A call the time-out ended, or that failed once it had gone out, need not go on.
    client.cancel_unfinished();
    int status = 0;
    if (outcome) {
        output.success(client.suite.name, plan.tool, outcome->text, outcome->structured);
    } else {
        output.failure(outcome.error().message);
        status = 1;
    }
    // An interrupt that came as the answer did is dealt with: the sessions are ended all the same.
    base::interrupt_handled();
    suite::end_sessions(sessions);
    return status;
}

} // namespace selmo::verbs
