#pragma once

// The state of one talk (see converse), shared by the loop that runs it (conversation.cpp) and the
// reading of what its streams bring and how they end (hearing.cpp).

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "suite/conversation.hpp"
#include "suite/resumption.hpp"
#include "suite/streams.hpp"

namespace selmo::suite {

// One talk under way: its streams (the request's, its resumptions, the standalone stream, the
// answers owed to the application), the two lines of streams and when each opens next, and what
// has come of it so far.
class Conversation {
  public:
    explicit Conversation(Talk talk) : m_talk(std::move(talk)) {}
    Heard run();

  private:
    bool done() const { return m_answer.has_value() || m_failure.has_value(); }
    void start(Role role, std::optional<std::string> last_event_id);
    void hear(Stream& stream, Event event);
    void hear_messages(Stream& stream, std::vector<base::PeerMessage>&& messages);
    void answer(const base::PeerMessage& request);
    void ended(Stream& stream, CURLcode code);
    void call_ended(Stream& stream, CURLcode code, std::expected<Reply, Failure>&& reply);
    void listen_ended(Stream& stream);
    // True when `body`, a refusal's, holds the answer to the request, an error that refuses the
    // revision the request was made in.
    bool refuses_revision_in(const std::string& body) const;
    Failure deadline_failure() const;
    void note_call(const Transfer& transfer);
    bool open_due(Clock::time_point now);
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
    std::optional<Failure> m_failure;
    // What the POST left: whether it went out, whether its reply's head came, the session id
    // that head gave.
    bool m_sent = false;
    bool m_replied = false;
    std::optional<std::string> m_session_id;
};

// How long ago `start` was.
std::chrono::milliseconds since(Clock::time_point start);

} // namespace selmo::suite
