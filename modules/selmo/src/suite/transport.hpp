#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "suite/client.hpp"
#include "suite/exchange.hpp"

// One HTTP exchange of a client with its application, on a fresh connection.
struct HttpCall {
    // The JSON-RPC message to post, as text; without one, a DELETE that ends the session.
    std::optional<std::string> body;
    // For a request: its id, whose answer ends an event stream's exchange.
    std::optional<std::int64_t> answer_id;
    // Sees the messages of an event stream as they arrive, and time passing.
    CallWatch* watch = nullptr;
    // The bound on the exchange; the client's time-out (and deadline) when absent.
    std::optional<std::chrono::milliseconds> limit;
};

// Makes the exchange and judges it (see judge). Sends the client's session id and the suite's
// headers, and takes a new session id from a good reply. Sends nothing when an interrupt is
// pending, the time-out is 0, the URL names no scheme, or the client's deadline has passed.
Verdict exchange(Client& client, const HttpCall& call);
