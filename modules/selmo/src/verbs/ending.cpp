#include "verbs/ending.hpp"

#include "base/interrupt.hpp"

namespace selmo::verbs {

namespace {

void cancel_unfinished(const std::vector<suite::Client*>& sessions) {
    for (suite::Client* client : sessions) {
        client->cancel_unfinished();
    }
}

} // namespace

int end_run(const std::vector<suite::Client*>& sessions, bool answered, const cli::Output& output,
            const std::function<int()>& show) {
    if (!answered && base::interrupt_signal() != 0) {
        // The exchanges run again, each within its own short bound: a call under way is
        // cancelled, so that the application stops its work (one not yet sent leaves nothing to
        // tell), and every session opened so far is ended, whatever step the interrupt came at.
        base::interrupt_handled();
        cancel_unfinished(sessions);
        output.failure("cancelled");
        suite::end_sessions(sessions);
        return base::interrupted_status();
    }
    // A call the time-out ended, or that failed once it had gone out, need not go on.
    cancel_unfinished(sessions);
    const int status = show();
    // An interrupt that came as the answer did is dealt with: the sessions are ended all the same.
    base::interrupt_handled();
    suite::end_sessions(sessions);
    return status;
}

} // namespace selmo::verbs
