#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "suite/http.hpp"
#include "suite/messages.hpp"
#include "suite/watch.hpp"

namespace selmo::suite {

// One JSON-RPC request of the client's, to be answered.
struct Talk {
    // The POST that carries it.
    HttpRequest request;
    // Its id: the message that answers it ends the talk.
    std::int64_t id = 0;
    // How long the request's deadline gives it, in seconds, as messages say it.
    std::uint64_t timeout = 0;
    // The application may take long (a tool call): its standalone stream is opened beside the
    // request when there is a session, so that what it asks there is answered.
    bool listen = false;
    // Sees the messages of the request's own stream, and time passing.
    CallWatch* watch = nullptr;
};

// How a talk ended.
struct Heard {
    // The message that answered, or the message for the user.
    std::expected<base::PeerMessage, std::string> answer;
    // The session id the POST's reply gave, for the client to take.
    std::optional<std::string> session_id;
    // The POST's final status (0 when no reply head came).
    long status = 0;
    // The request went out and was neither answered nor turned down: the application may still
    // be working on it.
    bool under_way = false;
    bool timed_out = false;
    // The request's own body, handed back when the application no longer knew the session (HTTP
    // 404), to be sent again on a new one; it is not held while the answer is read.
    std::string lost_session_body;
};

// Makes the request and hears the application out until its answer comes: the reply read as a
// JSON body or as an event stream; a stream that drops before the answer resumed with GET and
// Last-Event-ID by the resumption policy (see resumption.hpp); with `listen`, the standalone
// stream opened beside it and opened again when it drops; every request the application makes,
// wherever it comes from, answered by a POST of its own (at most eight open at once, each
// bounded to two seconds); nothing past the request's deadline. An interrupt ends it with
// "cancelled". The other failures are the transport's (see judge_exchange), "response is not JSON
// ({}):
// {}", and "no response with id {}", which says why when a dropped stream could not be resumed.
Heard converse(Talk talk);

} // namespace selmo::suite
