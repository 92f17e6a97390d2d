#include <algorithm>
#include <utility>

#include "suite/conversation_state.hpp"
#include "suite/limits.hpp"
#include "suite/messages.hpp"
#include "suite/revision.hpp"

namespace selmo::suite {

void Conversation::hear(Stream& stream, Event event) {
    const bool own = stream.role != Role::listen;
    if (event.id && (own ? m_call_line : m_listen_line).saw(*event.id)) {
        stream.fresh = true;
    }
    if (event.data && !(own && m_answer)) {
        hear_messages(stream, messages_in_event(std::move(*event.data)));
    }
}

void Conversation::hear_messages(Stream& stream, std::vector<base::PeerMessage>&& messages) {
    const bool own = stream.role != Role::listen;
    for (auto& message : messages) {
        if (is_request(message)) {
            answer(message);
            continue;
        }
        if (!own || m_answer) {
            // Nothing after the answer is read.
            continue;
        }
        if (m_talk.watch != nullptr) {
            m_talk.watch->on_message(message.value);
        }
        if (answers(message.value, m_talk.id)) {
            m_answer = std::move(message);
        }
    }
    if (own && m_answer) {
        stream.transfer->stop();
    }
}

void Conversation::answer(const base::PeerMessage& request) {
    if (m_streams.count(Role::respond) >= k_most_answers) {
        return;
    }
    // Handed to libcurl in this very turn of the loop (see run).
    m_streams.start(Role::respond,
                    beside(m_talk.request, HttpMethod::post, response_to(request),
                           std::min(m_talk.request.deadline, Clock::now() + k_answer_limit)),
                    std::nullopt, nullptr);
}

void Conversation::note_call(const Transfer& transfer) {
    m_sent = m_sent || transfer.sent();
    m_replied = m_replied || transfer.replied();
}

void Conversation::ended(Stream& stream, CURLcode code) {
    if (stream.role == Role::listen) {
        listen_ended(stream);
        return;
    }
    auto reply = stream.transfer->finish(code, m_talk.timeout);
    if (stream.role == Role::respond) {
        return;
    }
    if (stream.role == Role::call) {
        note_call(*stream.transfer);
    }
    call_ended(stream, code, std::move(reply));
}

void Conversation::call_ended(Stream& stream, CURLcode code,
                              std::expected<Reply, Failure>&& reply) {
    const Transfer& transfer = *stream.transfer;
    m_call_line.heard(transfer.last_event_id(), transfer.retry());
    if (m_answer) {
        // It came with the stream's last event.
        return;
    }
    const bool first = stream.role == Role::call;
    const bool drop = transfer.streaming() && dropped(code);
    if (!reply && (reply.error().kind == Failure::Kind::timed_out ||
                   reply.error().kind == Failure::Kind::interrupted ||
                   (transfer.streaming() && !drop) || (first && !drop))) {
        // The time-out, an interrupt, a stream cut short by the size limit, or a request that got
        // no reply: nothing more is asked. (A resumption that got none counts as a try.)
        m_failure = std::move(reply.error());
        return;
    }
    StreamEnd end{.first = first, .fresh = stream.fresh, .lived = since(stream.started)};
    if (!reply) {
        if (transfer.streaming()) {
            // The stream was cut before the answer.
            end.cut = std::move(reply.error());
        } else {
            end.refused = std::move(reply.error().message);
        }
    } else if (reply->status >= 400) {
        Failure refused = status_failure(m_talk.request.url, *reply,
                                         first && m_talk.request.session_id.has_value());
        if (first) {
            if (refuses_revision_in(reply->body)) {
                refused.kind = Failure::Kind::refused_revision;
            }
            m_failure = std::move(refused);
            return;
        }
        end.refused = std::move(refused.message);
        end.for_good = reply->status == 405;
    } else if (!transfer.streaming()) {
        // A JSON body: every message of it is heard, the answer among them.
        auto messages = messages_in_body(std::move(reply->body));
        if (messages) {
            hear_messages(stream, std::move(*messages));
        }
        if (m_answer) {
            return;
        }
        if (first) {
            m_failure = messages ? Failure{Failure::Kind::protocol, no_response(m_talk.id)}
                                 : Failure{Failure::Kind::not_json, std::move(messages.error())};
            return;
        }
        end.refused = "the reply to a resumption was not an event stream";
    }
    if (auto wait = m_call_line.after(end, m_talk.id)) {
        m_resume_at = Clock::now() + *wait;
    } else {
        m_failure = std::move(wait.error());
    }
}

bool Conversation::refuses_revision_in(const std::string& body) const {
    auto messages = messages_in_body(body);
    return messages && std::ranges::any_of(*messages, [&](const base::PeerMessage& message) {
               const auto error = message.value.find("error");
               return answers(message.value, m_talk.id) && error != message.value.end() &&
                      refuses_revision(*error, m_talk.method);
           });
}

void Conversation::listen_ended(Stream& stream) {
    const Transfer& transfer = *stream.transfer;
    (void)stream.transfer->finish(CURLE_OK, m_talk.timeout);
    m_listen_line.heard(transfer.last_event_id(), transfer.retry());
    // Only a stream that was open is opened again, whenever it drops, however quiet it was: a
    // refusal (405, another status, a reply that is no event stream) or a request that got no
    // reply leaves the standalone stream alone.
    if (transfer.streaming()) {
        m_listen_at = Clock::now() + m_listen_line.next_wait(true, since(stream.started));
    }
}

} // namespace selmo::suite
