#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "suite/client.hpp"
#include "suite/exchange.hpp"

// The HTTP methods the client uses.
enum class HttpMethod { get, post, del };

// One HTTP exchange of a client with its application, on a fresh connection.
struct HttpCall {
    // POST carries a JSON-RPC message; GET opens an event stream; DELETE ends the session.
    HttpMethod method = HttpMethod::post;
    // The JSON-RPC message to post, as text.
    std::string body;
    // For a request: its id, whose answer ends an event stream's exchange.
    std::optional<std::int64_t> answer_id;
    // Sees the messages of an event stream as they arrive, and time passing.
    CallWatch* watch = nullptr;
    // The bound on the exchange; the client's time-out when absent.
    std::optional<std::chrono::milliseconds> limit;
    // A point in time no exchange goes past (a listing's pages share one), when set.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // For a GET that resumes an event stream: the id of the last event read.
    std::optional<std::string> last_event_id;
    // For a call that may run long: once it has been under way a second, the standalone event
    // stream is opened beside it, so that the application's requests sent there are answered.
    bool listen = false;
};

// Makes the exchange and judges it (see judge). Sends the client's session id and the suite's
// headers, and takes a new session id from a good reply. Sends nothing when an interrupt is
// pending, the time-out is 0, the URL names no scheme, or the call's deadline has passed.
// Requests the application makes while the exchange runs are answered, each by a POST of its
// own beside it. An event stream that ends before the answer, after an event with an id, is
// resumed with GET and Last-Event-ID, a few times within the same bound; when that cannot be
// done the first stream's failure stands.
Verdict exchange(Client& client, const HttpCall& call);
