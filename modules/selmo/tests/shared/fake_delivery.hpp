#pragma once

// How the loopback server behind the fake applications puts a script's bytes on a connection:
// whole, split into pieces, or with the reply's end held back (see Delivery in fake_suite.hpp).

#include "selmo_names.hpp"

#include <atomic>

#include "fake_suite.hpp"

namespace fake {

// Sends `script`'s steps on the connection `fd` as `delivery` says, each after its `before` and
// its pause (a late close included: it returns only once the close is due). False when the
// connection failed or the server is stopping.
bool play(int fd, const Script& script, Delivery delivery, const std::atomic<bool>& stop);

// Waits until the client has read every byte sent on `fd`: nothing is left in this end's send
// queue nor in the client's receive queue, which the kernel's table of sockets shows (the client
// runs on this machine). Gives up after ten seconds, when the server stops, or at once when the
// queues cannot be seen; where the table is not to be had, it waits a tenth of a second instead.
void wait_until_read(int fd, const std::atomic<bool>& stop);

// Waits, a fifth of a second at most, until what was sent on `fd` has left it: a reset that
// follows then cuts the reply where the script says, instead of dropping bytes still queued.
void let_sent_bytes_leave(int fd);

} // namespace fake
