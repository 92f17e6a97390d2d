#pragma once

#include "frontend/options.hpp"
#include "verbs/plan.hpp"

namespace selmo::verbs {

// Runs one verb with its options: its own steps, or its plan carried out. A usage failure and
// a failed call are reported here, through the options' Output (a failed call with its hint,
// when one helps), and nowhere else. Returns the exit status.
int run_verb(const Verb& verb, const cli::Options& options);

// Carries out a plan: opens a client on the application (asking routing for a routed call),
// makes the call with a live line for a person at a terminal, and shows the outcome through
// `output`. Returns the exit status: 0 after success, 1 after a failure, 128 + the signal after
// an interrupt.
int carry_out(CallPlan plan, const cli::Output& output);

} // namespace selmo::verbs
