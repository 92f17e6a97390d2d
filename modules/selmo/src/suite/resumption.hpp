#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace selmo::suite {

// How a dropped event stream is opened again: the first wait, the factor it grows by while
// resumed streams bring nothing new, its ceiling, and how many such fruitless tries in a row are
// made before giving up. A stream's own "retry:" stands in for the first wait, held between the
// first wait and the ceiling: a peer that drops its stream every time with something new is
// reopened a few times a second at most, and five fruitless tries after a short "retry:" take
// about three seconds.
struct ResumePolicy {
    std::chrono::milliseconds first_wait{100};
    int factor = 2;
    std::chrono::milliseconds ceiling{10'000};
    int tries = 5;
};

// How a stream of a call's line ended before the answer came.
struct StreamEnd {
    // The request's own stream, not a resumption of it.
    bool first = false;
    // It brought something new: a message, or an event id other than the one it started from.
    bool fresh = false;
    // It was cut (its connection broke): libcurl's account of it.
    std::optional<std::string> cut;
    // The request that was to resume it failed outright: why; `for_good` when trying again can
    // change nothing (the application does not resume streams: 405).
    std::optional<std::string> refused;
    bool for_good = false;
};

// Where one line of events stands (a call's stream and its resumptions, or the standalone
// stream): the last event id and "retry:" any of its streams carried, and how many resumptions in
// a row brought nothing new.
class Resumption {
  public:
    explicit Resumption(ResumePolicy policy = {}) : m_policy(policy) {}

    // Takes the fields a stream of the line carried, when it carried them.
    void heard(const std::optional<std::string>& last_id, std::optional<std::uint64_t> retry);

    // A stream of the line has ended before its time: `fresh` when it brought something new.
    // Gives the wait before the next try, or nullopt when the tries are spent.
    std::optional<std::chrono::milliseconds> next_wait(bool fresh);

    // What follows once a stream of the call of request `id` has ended before the answer: the
    // wait before resuming it, or the call's failure. That is "no response with id {}" when no
    // event ever gave an id (or the stream's own account of its cut), and otherwise "no response
    // with id {} (the event stream was cut and ...)": "could not be resumed: ..." for an id HTTP
    // would not carry as it came, "resuming it failed: {why}" once the tries are spent, `why`
    // being the last refusal or how many resumed streams ended without the answer.
    std::expected<std::chrono::milliseconds, std::string> after(const StreamEnd& end,
                                                                std::int64_t id);

    // The last event id the line carried; an empty one stands for none.
    const std::optional<std::string>& last_id() const { return m_last_id; }

    // How many tries in a row brought nothing new.
    int fruitless() const { return m_fruitless; }

  private:
    ResumePolicy m_policy;
    std::optional<std::string> m_last_id;
    std::optional<std::uint64_t> m_retry;
    int m_fruitless = 0;
    // Why the last try brought nothing, when it was refused outright.
    std::optional<std::string> m_refused;
};

// True when `id` can go into a Last-Event-ID header exactly as it came: visible ASCII with blanks
// only inside (HTTP trims them off the ends), at most 1024 bytes.
bool is_sendable_event_id(std::string_view id);

} // namespace selmo::suite
