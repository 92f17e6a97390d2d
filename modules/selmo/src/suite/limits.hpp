#pragma once

// Every bound the suite client keeps, in one place: how long anything may wait, how much it may
// hold, how often it tries again. `./dev lint` refuses these values written anywhere else.

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace selmo::suite {

// --- Time ---------------------------------------------------------------------------------

// Establishing a connection may take this long, whatever the request's own time-out: a
// loopback application that is starting may be slow to accept, and a smaller time-out does not
// shorten it (libcurl's own default).
inline constexpr std::chrono::seconds k_connect_limit{30};

// The longest time-out taken, in seconds: libcurl keeps a time-out in milliseconds within an int.
inline constexpr std::uint64_t k_longest_timeout = INT_MAX / 1000;

// The status report asks both applications with this time-out, whatever --timeout says: it must
// answer quickly when an application is down.
inline constexpr std::uint64_t k_status_timeout = 3;

// An answer the client owes the application (to a ping, say) may take this long, within the
// request's own deadline: long enough for a busy loopback peer, short enough that a peer that
// never reads its answers cannot hold the run.
inline constexpr std::chrono::seconds k_answer_limit{2};

// Telling the application that a request is cancelled may take this long: the run is ending.
inline constexpr std::uint64_t k_cancel_timeout = 2;

// Ending a session (DELETE) may take this long: the outcome is already shown.
inline constexpr std::uint64_t k_close_timeout = 1;

// A person's live line is redrawn at least this often while a call waits.
inline constexpr std::chrono::milliseconds k_live_tick{100};

// libcurl reports its own time-out a little before the deadline it was given; one this close to
// the request's deadline is the request's time-out, not the connection's.
inline constexpr std::chrono::milliseconds k_deadline_slack{100};

// --- Reopening an event stream (see resumption.hpp) -----------------------------------------

// The first wait before a dropped stream is opened again; a stream's own "retry:" is held
// between this and k_resume_ceiling.
inline constexpr std::chrono::milliseconds k_resume_first_wait{100};

// The factor the wait grows by while resumed streams bring nothing new.
inline constexpr int k_resume_factor = 2;

// The longest wait before a stream is opened again.
inline constexpr std::chrono::milliseconds k_resume_ceiling{10'000};

// A call's stream is given up after this many resumptions in a row that brought nothing new
// (with the waits above, about three seconds after a short "retry:").
inline constexpr int k_resume_tries = 5;

// A stream that ends within this time of its opening dropped at once.
inline constexpr std::chrono::milliseconds k_quick_drop{1000};

// After this many quick drops in a row, the wait before the next opening doubles with each
// further one, up to k_quick_drop_floor: a peer that drops every stream at once is reopened about
// twice a second at most.
inline constexpr int k_quick_drops_at_first_wait = 2;
inline constexpr std::chrono::milliseconds k_quick_drop_floor{500};

// --- Sizes and counts ---------------------------------------------------------------------

// The largest message taken from the application: a JSON body after gzip decoding, or the data
// of one event of an event stream.
inline constexpr std::size_t k_max_body = std::size_t{10} * 1024 * 1024;

// A body or a line past this size is likely a large message: it is given room for the largest at
// once instead of growing step by step.
inline constexpr std::size_t k_large_body = std::size_t{64} * 1024;

// The longest event id resumed from: HTTP servers take head lines of a few KiB at most.
inline constexpr std::size_t k_longest_event_id = 1024;

// How many distinct event ids of one stream line are remembered to tell a replay from something
// new; past it the oldest are forgotten (a replay of one then counts as new once).
inline constexpr std::size_t k_event_ids_remembered = 4096;

// At most this many answers to the application are under way at once: requests that come while
// they are go unanswered, so a hostile peer cannot make the client open connections without end.
inline constexpr std::size_t k_most_answers = 8;

// A cancellation's reason quotes at most this many bytes of a failure's message (which may quote
// a whole reply), cut where a character ends.
inline constexpr std::size_t k_longest_reason = 256;

// The trace (BROVIK_SELMO_TRACE) shows this much of a body or of an event's data, and its size.
inline constexpr std::size_t k_traced_body = std::size_t{2} * 1024;

// A tool listing that keeps handing out cursors is cut off after this many pages.
inline constexpr int k_most_pages = 50;

} // namespace selmo::suite
