#include "suite/conversation.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "suite/messages.hpp"
#include "suite/resumption.hpp"
#include "suite/streams.hpp"

namespace selmo::suite {

namespace {

// A hostile application cannot make the client open connections without end: requests that come
// while this many responses are open go unanswered.
constexpr std::size_t k_most_responses = 8;
// How long a response the application is owed may take.
constexpr std::chrono::seconds k_response_limit{2};

class Conversation {
  public:
    explicit Conversation(Talk talk) : m_talk(std::move(talk)) {}
    Heard run();

  private:
    bool done() const { return m_answer.has_value() || m_failure.has_value(); }
    void start(Role role, HttpRequest request, std::optional<std::string> resumed_from = {});
    HttpRequest get(std::optional<std::string> last_event_id) const;
    void hear(Stream& stream, std::vector<base::PeerMessage>&& messages);
    void respond(const base::PeerMessage& request);
    void ended(Stream& stream, CURLcode code);
    void call_ended(Stream& stream, CURLcode code, Verdict&& verdict);
    void listen_ended(Stream& stream, CURLcode code);
    void note_call(const Transfer& transfer);
    void settle();
    Clock::time_point next_wake(Clock::time_point now) const;

    // The request's body goes to its transfer; the rest stays for the requests made beside it.
    Talk m_talk;
    Streams m_streams;
    Resumption m_call_line;
    Resumption m_listen_line;
    std::optional<Clock::time_point> m_resume_at;
    std::optional<Clock::time_point> m_listen_at;
    std::optional<base::PeerMessage> m_answer;
    std::optional<std::string> m_failure;
    bool m_interrupted = false;
    bool m_timed_out = false;
    // What the POST left: whether it went out, its reply's head, the session id it gave.
    bool m_sent = false;
    bool m_replied = false;
    long m_status = 0;
    std::optional<std::string> m_session_id;
    std::string m_lost_session_body;
};

void Conversation::start(Role role, HttpRequest request, std::optional<std::string> resumed_from) {
    m_streams.start(role, std::move(request), std::move(resumed_from),
                    [this](Stream& stream, std::string data) {
                        hear(stream, messages_in_event(std::move(data)));
                    });
}

HttpRequest Conversation::get(std::optional<std::string> last_event_id) const {
    return beside(m_talk.request, HttpMethod::get, "", m_talk.request.deadline,
                  std::move(last_event_id));
}

void Conversation::hear(Stream& stream, std::vector<base::PeerMessage>&& messages) {
    const bool own = stream.role == Role::call || stream.role == Role::resume;
    if (own && m_answer) {
        // Nothing after the answer is read.
        return;
    }
    for (auto& message : messages) {
        stream.brought = true;
        if (is_request(message)) {
            respond(message);
            continue;
        }
        if (!own) {
            continue;
        }
        if (m_talk.watch != nullptr) {
            m_talk.watch->on_message(message.value);
        }
        if (!m_answer && answers(message.value, m_talk.id)) {
            m_answer = std::move(message);
        }
    }
    if (own && m_answer) {
        stream.transfer->stop();
    }
}

void Conversation::respond(const base::PeerMessage& request) {
    if (m_streams.count(Role::respond) >= k_most_responses) {
        return;
    }
    start(Role::respond,
          beside(m_talk.request, HttpMethod::post, response_to(request),
                 std::min(m_talk.request.deadline, Clock::now() + k_response_limit)));
}

void Conversation::note_call(const Transfer& transfer) {
    m_sent = m_sent || transfer.sent();
    m_replied = m_replied || transfer.replied();
    m_status = transfer.status();
}

void Conversation::ended(Stream& stream, CURLcode code) {
    if (stream.role == Role::listen) {
        listen_ended(stream, code);
        return;
    }
    Verdict verdict = stream.transfer->finish(code, m_talk.timeout);
    if (stream.role == Role::respond) {
        return;
    }
    if (stream.role == Role::call) {
        note_call(*stream.transfer);
        // Only the request's own reply may give the session: a resumption never moves it.
        m_session_id = verdict.session_id;
        // The request is not held while its answer is read, unless it is to go again.
        std::string body = stream.transfer->take_body();
        if (m_status == 404) {
            m_lost_session_body = std::move(body);
        }
    }
    call_ended(stream, code, std::move(verdict));
}

void Conversation::call_ended(Stream& stream, CURLcode code, Verdict&& verdict) {
    const Transfer& transfer = *stream.transfer;
    m_call_line.heard(transfer.last_event_id(), transfer.retry());
    if (m_answer) {
        // It came with the stream's last event.
        return;
    }
    if (verdict.timed_out || (transfer.streaming() && !verdict.reply && !dropped(code))) {
        // The time-out, or a stream cut short by the size limit: nothing more is asked.
        m_timed_out = verdict.timed_out;
        m_failure = std::move(verdict.reply.error());
        return;
    }
    const bool first = stream.role == Role::call;
    StreamEnd end{.first = first, .fresh = stream.fresh()};
    if (transfer.streaming()) {
        // The stream ended, or was cut, before the answer.
        if (!verdict.reply) {
            end.cut = std::move(verdict.reply.error());
        }
    } else if (verdict.reply) {
        // A JSON body: every message of it is heard, the answer among them.
        auto messages = messages_in_body(std::move(verdict.reply->body));
        if (messages) {
            hear(stream, std::move(*messages));
        }
        if (m_answer) {
            return;
        }
        if (first) {
            m_failure = messages ? no_response(m_talk.id) : std::move(messages.error());
            return;
        }
        end.refused = "the reply to a resumption was not an event stream";
    } else if (first) {
        m_failure = std::move(verdict.reply.error());
        return;
    } else {
        end.refused = std::move(verdict.reply.error());
        end.for_good = verdict.status == 405;
    }
    if (auto wait = m_call_line.after(end, m_talk.id)) {
        m_resume_at = Clock::now() + *wait;
    } else {
        m_failure = std::move(wait.error());
    }
}

void Conversation::listen_ended(Stream& stream, CURLcode code) {
    const Verdict verdict = stream.transfer->finish(code, m_talk.timeout);
    const Transfer& transfer = *stream.transfer;
    m_listen_line.heard(transfer.last_event_id(), transfer.retry());
    // A 405, a failure or a reply that is no event stream leaves the standalone stream alone; one
    // that drops is opened again.
    if (!transfer.streaming() || !(verdict.reply || dropped(code))) {
        return;
    }
    if (const auto wait = m_listen_line.next_wait(stream.fresh())) {
        m_listen_at = Clock::now() + *wait;
    }
}

Clock::time_point Conversation::next_wake(Clock::time_point now) const {
    // A person's live line is redrawn often; otherwise the wait is only for the time-out and the
    // streams due to open.
    auto wake = std::min(m_talk.request.deadline,
                         now + (m_talk.watch != nullptr ? std::chrono::milliseconds(100)
                                                        : std::chrono::milliseconds(1000)));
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
    // The responses still owed get their short bound, all within the request's deadline.
    m_streams.keep_only(m_interrupted ? std::nullopt : std::optional(Role::respond));
    while (!m_streams.empty() && !base::interrupt_pending() &&
           Clock::now() < m_talk.request.deadline) {
        (void)m_streams.step();
        if (m_talk.watch != nullptr) {
            m_talk.watch->on_tick();
        }
        m_streams.wait(std::chrono::milliseconds(100));
    }
}

Heard Conversation::run() {
    if (auto refused = refusal(m_talk.request, m_talk.timeout)) {
        return Heard{.answer = std::unexpected(std::move(*refused))};
    }
    const auto deadline = m_talk.request.deadline;
    // The standalone stream goes first, so that it is open by the time the work starts.
    if (m_talk.listen && m_talk.request.session_id) {
        start(Role::listen, get(std::nullopt));
    }
    // The request's body goes with its transfer alone.
    start(Role::call, beside(m_talk.request, HttpMethod::post, std::move(m_talk.request.body),
                             m_talk.request.deadline));
    while (!done()) {
        for (auto& [stream, code] : m_streams.step()) {
            ended(*stream, code);
        }
        if (done()) {
            break;
        }
        if (base::interrupt_pending()) {
            m_interrupted = true;
            m_failure = "cancelled";
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            // Said as libcurl's own time-out says it: before a reply's head, or reading the reply.
            if (const Stream* call = m_streams.find(Role::call)) {
                note_call(*call->transfer);
            }
            m_timed_out = true;
            m_failure = (m_replied ? std::string("read response") : m_talk.request.url) + ": " +
                        timeout_detail(m_talk.timeout);
            break;
        }
        // A stream due to open is handed to libcurl at once, not after the wait.
        if (m_resume_at && now >= *m_resume_at) {
            m_resume_at.reset();
            start(Role::resume, get(m_call_line.last_id()), m_call_line.last_id());
            continue;
        }
        if (m_listen_at && now >= *m_listen_at) {
            m_listen_at.reset();
            auto last = m_listen_line.last_id();
            if (last && !is_sendable_event_id(*last)) {
                last.reset();
            }
            start(Role::listen, get(last), last);
            continue;
        }
        if (m_talk.watch != nullptr) {
            m_talk.watch->on_tick();
        }
        m_streams.wait(std::chrono::duration_cast<std::chrono::milliseconds>(next_wake(now) - now));
    }
    settle();
    return Heard{.answer = m_answer
                               ? std::expected<base::PeerMessage, std::string>(std::move(*m_answer))
                               : std::unexpected(m_failure.value_or(no_response(m_talk.id))),
                 .session_id = std::move(m_session_id),
                 .status = m_status,
                 .under_way = !m_answer && m_sent && m_status < 300,
                 .timed_out = m_timed_out,
                 .lost_session_body = std::move(m_lost_session_body)};
}

} // namespace

Heard converse(Talk talk) {
    return Conversation(std::move(talk)).run();
}

} // namespace selmo::suite
