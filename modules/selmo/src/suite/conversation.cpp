#include "suite/conversation.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/interrupt.hpp"
#include "suite/conversation_state.hpp"
#include "suite/limits.hpp"

namespace selmo::suite {

using std::chrono::milliseconds;

milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

void Conversation::start(Role role, std::optional<std::string> last_event_id) {
    auto on_event = [this](Stream& stream, Event event) { hear(stream, std::move(event)); };
    if (role == Role::call) {
        // Only the request's own reply may give the session, as soon as its head is whole: a
        // resumption never moves it.
        m_streams.start(role,
                        beside(m_talk.request, HttpMethod::post, std::move(m_talk.request.body),
                               m_talk.request.deadline),
                        std::nullopt, on_event,
                        [this](const std::string& id) { m_session_id = id; });
        return;
    }
    auto resumed_from = last_event_id;
    m_streams.start(role,
                    beside(m_talk.request, HttpMethod::get, "", m_talk.request.deadline,
                           std::move(last_event_id)),
                    std::move(resumed_from), on_event);
}

bool Conversation::open_due(Clock::time_point now) {
    if (m_resume_at && now >= *m_resume_at) {
        m_resume_at.reset();
        start(Role::resume, m_call_line.last_id());
        return true;
    }
    if (m_listen_at && now >= *m_listen_at) {
        m_listen_at.reset();
        auto last = m_listen_line.last_id();
        if (last && !is_sendable_event_id(*last)) {
            last.reset();
        }
        start(Role::listen, std::move(last));
        return true;
    }
    return false;
}

Clock::time_point Conversation::next_wake(Clock::time_point now) const {
    // A person's live line is redrawn often; otherwise the wait is only for the time-out and the
    // streams due to open, and libcurl wakes it for whatever arrives.
    auto wake = m_talk.request.deadline;
    if (m_talk.watch != nullptr) {
        wake = std::min(wake, now + k_live_tick);
    }
    for (const auto& at : {m_resume_at, m_listen_at}) {
        if (at) {
            wake = std::min(wake, *at);
        }
    }
    return wake;
}

void Conversation::settle() {
    if (const Stream* call = m_streams.find(Role::call)) {
        note_call(*call->transfer);
    }
    // The answers still owed get their short bound, all within the request's deadline.
    m_streams.keep_only(base::interrupt_pending() ? std::nullopt : std::optional(Role::respond));
    while (!m_streams.empty() && !base::interrupt_pending()) {
        const auto now = Clock::now();
        if (now >= m_talk.request.deadline) {
            break;
        }
        (void)m_streams.step();
        if (m_talk.watch != nullptr) {
            m_talk.watch->on_tick();
        }
        if (!m_streams.empty() && !m_streams.has_waiting()) {
            m_streams.wait(std::chrono::duration_cast<milliseconds>(next_wake(now) - now));
        }
    }
}

Failure Conversation::deadline_failure() const {
    // A refusal whose declared body never came says what it says with its status, as when
    // libcurl sees the deadline first: a 404 to a request with a session id is a lost session.
    const Stream* call = m_streams.find(Role::call);
    if (call != nullptr && call->transfer->replied() && call->transfer->status() >= 400) {
        return status_failure(m_talk.request.url, Reply{.status = call->transfer->status()},
                              m_talk.request.session_id.has_value());
    }
    // Said as libcurl's own time-out says it: before a reply's head, or reading the reply.
    return Failure{Failure::Kind::timed_out,
                   (m_replied ? std::string("read response") : m_talk.request.url) + ": " +
                       timeout_detail(m_talk.timeout)};
}

Heard Conversation::run() {
    if (auto refused = refusal(m_talk.request, m_talk.timeout)) {
        return Heard{.answer = std::unexpected(std::move(*refused))};
    }
    const auto deadline = m_talk.request.deadline;
    // The standalone stream goes first, so that it is open by the time the work starts.
    if (m_talk.listen) {
        start(Role::listen, std::nullopt);
    }
    start(Role::call, std::nullopt);
    while (!done()) {
        for (auto& [stream, code] : m_streams.step()) {
            ended(*stream, code);
        }
        if (const Stream* call = m_streams.find(Role::call)) {
            note_call(*call->transfer);
        }
        if (done()) {
            break;
        }
        if (base::interrupt_pending()) {
            m_failure = Failure{Failure::Kind::interrupted, "cancelled"};
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            m_failure = deadline_failure();
            break;
        }
        // A stream due to open, and an answer the application is owed, are handed to libcurl at
        // once, not after the wait.
        if (open_due(now) || m_streams.has_waiting()) {
            continue;
        }
        if (m_talk.watch != nullptr) {
            m_talk.watch->on_tick();
        }
        m_streams.wait(std::chrono::duration_cast<milliseconds>(next_wake(now) - now));
    }
    settle();
    return Heard{.answer = m_answer
                               ? std::expected<base::PeerMessage, Failure>(std::move(*m_answer))
                               : std::unexpected(std::move(*m_failure)),
                 .session_id = std::move(m_session_id),
                 .sent = m_sent};
}

Heard converse(Talk talk) {
    return Conversation(std::move(talk)).run();
}

} // namespace selmo::suite
