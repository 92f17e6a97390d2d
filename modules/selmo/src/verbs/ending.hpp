#pragma once

#include <functional>
#include <vector>

#include "frontend/output.hpp"
#include "suite/client.hpp"

namespace selmo::verbs {

// Ends a run that has talked to the applications, the same way for every verb. After an
// interrupt, unless the run's outcome was already in hand (`answered`), it cancels what each
// session left under way at its application, shows "cancelled" and returns 128 + the signal.
// Otherwise it cancels what a time-out or a failure left under way, calls `show` to show the
// outcome and returns the status `show` gives. Either way every session in `sessions` is ended
// last, all at once. Never fails.
int end_run(const std::vector<suite::Client*>& sessions, bool answered, const cli::Output& output,
            const std::function<int()>& show);

} // namespace selmo::verbs
