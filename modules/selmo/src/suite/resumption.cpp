#include "suite/resumption.hpp"

#include <algorithm>

#include "suite/messages.hpp"

namespace selmo::suite {

namespace {

std::string failed(std::int64_t id, const std::string& why) {
    return no_response(id) + " (the event stream was cut and resuming it failed: " + why + ")";
}

} // namespace

void Resumption::heard(const std::optional<std::string>& last_id,
                       std::optional<std::uint64_t> retry) {
    if (last_id) {
        m_last_id = last_id;
    }
    if (retry) {
        m_retry = retry;
    }
}

std::optional<std::chrono::milliseconds> Resumption::next_wait(bool fresh) {
    m_fruitless = fresh ? 0 : m_fruitless + 1;
    if (m_fruitless >= m_policy.tries) {
        return std::nullopt;
    }
    using std::chrono::milliseconds;
    const milliseconds ceiling = m_policy.ceiling;
    milliseconds wait = m_policy.first_wait;
    if (m_retry) {
        wait = milliseconds(static_cast<milliseconds::rep>(
            std::min<std::uint64_t>(*m_retry, static_cast<std::uint64_t>(ceiling.count()))));
    }
    wait = std::max(wait, m_policy.first_wait);
    for (int i = 0; i < m_fruitless && wait < ceiling; ++i) {
        wait *= m_policy.factor;
    }
    return std::min(wait, ceiling);
}

std::expected<std::chrono::milliseconds, std::string> Resumption::after(const StreamEnd& end,
                                                                        std::int64_t id) {
    if (end.refused && end.for_good) {
        return std::unexpected(failed(id, *end.refused));
    }
    m_refused = end.refused;
    if (!m_last_id || m_last_id->empty()) {
        // No event to resume after: the stream's own end stands.
        if (end.first) {
            return std::unexpected(end.cut ? *end.cut : no_response(id));
        }
        return std::unexpected(failed(id, "the resumed stream named no event to resume after"));
    }
    if (!is_sendable_event_id(*m_last_id)) {
        return std::unexpected(no_response(id) +
                               " (the event stream was cut and could not be resumed: its last "
                               "event id cannot be sent back as it came)");
    }
    const auto wait = next_wait(end.first || end.fresh);
    if (!wait) {
        return std::unexpected(failed(id, m_refused.value_or(std::to_string(m_fruitless) +
                                                             " resumed streams ended without it")));
    }
    return *wait;
}

bool is_sendable_event_id(std::string_view id) {
    return !id.empty() && id.size() <= 1024 && id.front() != ' ' && id.back() != ' ' &&
           std::ranges::all_of(id, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace selmo::suite
