#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "suite/failure.hpp"
#include "suite/http.hpp"
#include "suite/messages.hpp"
#include "suite/watch.hpp"

namespace selmo::suite {

// One JSON-RPC request of the client's, to be answered.
struct Talk {
    // The POST that carries it.
    HttpRequest request;
    // Its method: a refusal of the revision it was made in is told by the method (see
    // refuses_revision).
    std::string method;
    // Its id: the message that answers it ends the talk.
    std::int64_t id = 0;
    // How long the request's deadline gives it, in seconds, as messages say it.
    std::uint64_t timeout = 0;
    // The application may take long (a tool call): its standalone stream is opened beside the
    // request, so that what it asks there is answered.
    bool listen = false;
    // Sees the messages of the request's own stream, and time passing.
    CallWatch* watch = nullptr;
};

// How a talk ended.
struct Heard {
    // The message that answered, or why none did.
    std::expected<base::PeerMessage, Failure> answer;
    // The session id the head of the POST's reply gave, taken when the head came.
    std::optional<std::string> session_id;
    // The request went out (its bytes were written).
    bool sent = false;
};

// Makes the request and hears the application out until its answer comes: the reply read as a
// JSON body or as an event stream; a stream that drops before the answer resumed with GET and
// Last-Event-ID by the resumption policy (see resumption.hpp); with `listen`, the standalone
// stream opened beside it and opened again whenever it drops, for as long as the talk lasts;
// every request the application makes, wherever it comes from, answered at once by a POST of its
// own (at most k_most_answers open, each bounded by k_answer_limit); nothing past the request's
// deadline. An interrupt ends it with "cancelled". The other failures are the transport's (see
// judge_exchange, status_failure), "response is not JSON ({}): {}", and "no response with id {}",
// which says why when a dropped stream could not be resumed.
Heard converse(Talk talk);

} // namespace selmo::suite
