/*
 * Keeps the state of one line of event streams and turns each early end into a wait or a final
 * failure. heard and saw take what streams carry; after takes how a stream ended, calls next_wait,
 * and counts fruitless tries against k_resume_tries. The wait grows while tries bring nothing new,
 * and its floor grows while streams drop at once.
 */
#include "suite/resumption.hpp"

#include <algorithm>
#include <functional>

#include "suite/limits.hpp"
#include "suite/messages.hpp"

namespace selmo::suite {

namespace {

using std::chrono::milliseconds;

std::unexpected<Failure> failed(std::int64_t id, const std::string& why) {
    return fail(Failure::Kind::cut,
                no_response(id) + " (the event stream was cut and resuming it failed: " + why +
                    ")");
}

// The least wait before the next opening after `quick` streams in a row dropped at once.
milliseconds floor_after(int quick) {
    milliseconds floor = k_resume_first_wait;
    // Up to k_quick_drops_at_first_wait quick drops in a row, the floor stays at the first wait.
    // Each further drop doubles it, and it stops at k_quick_drop_floor.
    for (int i = k_quick_drops_at_first_wait; i < quick && floor < k_quick_drop_floor; ++i) {
        floor *= 2;
    }
    return std::min(floor, k_quick_drop_floor);
}

} // namespace

void Resumption::heard(const std::optional<std::string>& last_id,
                       std::optional<std::uint64_t> retry) {
    // A missing field keeps the value an earlier stream of the line carried.
    if (last_id) {
        m_last_id = last_id;
    }
    if (retry) {
        m_retry = retry;
    }
}

bool Resumption::saw(std::string_view id) {
    // Only a hash of each is kept: an id may be long, and a false match only takes one new id for
    // a replay.
    if (m_seen.size() >= k_event_ids_remembered) {
        // Once the set is full it is emptied, so ids seen before then count as new again.
        m_seen.clear();
    }
    return m_seen.insert(std::hash<std::string_view>{}(id)).second;
}

milliseconds Resumption::next_wait(bool fresh, milliseconds lived) {
    // A fresh stream starts the count of fruitless tries again. A stream that lived less than
    // k_quick_drop adds to the quick-drop count, and a longer one sets it back to zero.
    m_fruitless = fresh ? 0 : m_fruitless + 1;
    m_quick = lived < k_quick_drop ? m_quick + 1 : 0;
    milliseconds wait = k_resume_first_wait;
    if (m_retry) {
        // The "retry:" value is capped at the ceiling before it is converted, so a huge value
        // cannot overflow the count type.
        wait = milliseconds(static_cast<milliseconds::rep>(std::min<std::uint64_t>(
            *m_retry, static_cast<std::uint64_t>(k_resume_ceiling.count()))));
    }
    wait = std::max(wait, k_resume_first_wait);
    for (int i = 0; i < m_fruitless && wait < k_resume_ceiling; ++i) {
        wait *= k_resume_factor;
    }
    // The ceiling is applied first and the quick-drop floor last, so the floor takes precedence.
    return std::max(std::min(wait, k_resume_ceiling), floor_after(m_quick));
}

std::expected<milliseconds, Failure> Resumption::after(const StreamEnd& end, std::int64_t id) {
    // A refusal that cannot change ends the call at once, without any wait.
    if (end.refused && end.for_good) {
        return failed(id, *end.refused);
    }
    // The refusal is kept so that a later failure can give it as the reason.
    m_refused = end.refused;
    if (!m_last_id || m_last_id->empty()) {
        // No event to resume after: the stream's own end stands.
        if (end.first) {
            return std::unexpected(
                end.cut.value_or(Failure{Failure::Kind::protocol, no_response(id)}));
        }
        return failed(id, "the resumed stream named no event to resume after");
    }
    if (!is_sendable_event_id(*m_last_id)) {
        return fail(Failure::Kind::cut, no_response(id) +
                                            " (the event stream was cut and could not be resumed: "
                                            "its last event id cannot be sent back as it came)");
    }
    // The first stream counts as fresh. next_wait runs before the limit check, so the try that has
    // just ended is already counted.
    const milliseconds wait = next_wait(end.first || end.fresh, end.lived);
    if (m_fruitless >= k_resume_tries) {
        return failed(id, m_refused.value_or(std::to_string(m_fruitless) +
                                             " resumed streams ended without it"));
    }
    return wait;
}

bool is_sendable_event_id(std::string_view id) {
    return !id.empty() && id.size() <= k_longest_event_id && id.front() != ' ' &&
           id.back() != ' ' &&
           std::ranges::all_of(id, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace selmo::suite
