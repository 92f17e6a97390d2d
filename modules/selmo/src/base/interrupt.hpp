#pragma once

namespace selmo::base {

// Interrupts (SIGINT, SIGTERM) as the whole program sees them. The first one is recorded and
// wakes every exchange under way, which then ends with the message "cancelled". The same signal
// again within half a second is the same request and is let go; any later or other one ends
// the process at once, with 128 + the first signal's number.

// Installs the handlers. Call once, before any exchange.
void watch_interrupts();

// The signal that interrupted the run, or 0.
int interrupt_signal();

// The exit status of a run an interrupt ended: 128 + the first signal's number, as a shell
// reports it (128 when none came). Safe in a signal handler.
int interrupted_status();

// A descriptor that is readable once an interrupt is pending: exchanges poll it beside their
// sockets. -1 before watch_interrupts.
int interrupt_fd();

// True while an interrupt is pending: exchanges end at once.
bool interrupt_pending();

// Takes note that the interrupt is being dealt with: exchanges run again (to tell the
// application and end the session), each within its own short bound. The signal stays recorded.
void interrupt_handled();

} // namespace selmo::base
