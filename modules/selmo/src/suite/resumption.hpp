#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "suite/failure.hpp"

namespace selmo::suite {

// How a stream of a call's line ended before the answer came.
struct StreamEnd {
    // The request's own stream, not a resumption of it.
    bool first = false;
    // It brought something new: an event id the line had not seen.
    bool fresh = false;
    // How long it was open.
    std::chrono::milliseconds lived{0};
    // It was cut (its connection broke): libcurl's account of it.
    std::optional<Failure> cut;
    // The request that was to resume it failed outright: why; `for_good` when trying again can
    // change nothing (the application does not resume streams: 405).
    std::optional<std::string> refused;
    bool for_good = false;
};

// Where one line of event streams stands (a call's stream and its resumptions, or the standalone
// stream and its reopenings): the last event id and "retry:" its streams carried, the ids it has
// seen, how many resumptions in a row brought nothing new, and how many streams in a row dropped
// at once. It says when to open the next stream (see limits.hpp): the stream's "retry:", held
// between the first wait and the ceiling, doubled for every fruitless resumption in a row; never
// sooner than the floor, which grows while streams drop at once, so that a peer that drops every
// stream is reopened about twice a second at most.
class Resumption {
  public:
    // Takes the fields a stream of the line carried, when it carried them.
    void heard(const std::optional<std::string>& last_id, std::optional<std::uint64_t> retry);

    // Takes an event id a stream of the line carried; true when the line had not seen it.
    bool saw(std::string_view id);

    // A stream of the line has ended before its time, after `lived`; `fresh` when it brought
    // something new. Gives the wait before the next opening.
    std::chrono::milliseconds next_wait(bool fresh, std::chrono::milliseconds lived);

    // What follows once a stream of the call of request `id` has ended before the answer: the
    // wait before resuming it, or the call's failure. That is "no response with id {}"
    // (protocol) when no event ever gave an id (or the stream's own account of its cut), and
    // otherwise (cut) "no response with id {} (the event stream was cut and ...)": "could not be
    // resumed: ..." for an id HTTP would not carry as it came, "resuming it failed: {why}" once
    // k_resume_tries resumptions in a row brought nothing new, `why` being the last refusal or how
    // many resumed streams ended without it.
    std::expected<std::chrono::milliseconds, Failure> after(const StreamEnd& end, std::int64_t id);

    // The last event id the line carried; an empty one stands for none.
    const std::optional<std::string>& last_id() const { return m_last_id; }

    // How many tries in a row brought nothing new.
    int fruitless() const { return m_fruitless; }

  private:
    std::optional<std::string> m_last_id;
    std::optional<std::uint64_t> m_retry;
    std::unordered_set<std::size_t> m_seen;
    int m_fruitless = 0;
    int m_quick = 0;
    // Why the last try brought nothing, when it was refused outright.
    std::optional<std::string> m_refused;
};

// True when `id` can go into a Last-Event-ID header exactly as it came: visible ASCII with blanks
// only inside (HTTP trims them off the ends), at most k_longest_event_id bytes.
bool is_sendable_event_id(std::string_view id);

} // namespace selmo::suite
