#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/raw_json.hpp"
#include "suite/endpoints.hpp"
#include "suite/exchange.hpp"
#include "suite/reply.hpp"

// What a successful tool call hands back: the joined text content and the structured content
// (null when the tool gave none).
struct Outcome {
    std::string text;
    RawJson structured;
};

// Watches a call while it runs, for a person at a terminal. It is told of every message the
// reply stream carries as it arrives, and of time passing while the exchange waits (at least
// every tenth of a second).
class CallWatch {
  public:
    virtual ~CallWatch() = default;
    virtual void on_message(const Json& message) = 0;
    virtual void on_tick() = 0;
};

// Largest reply body accepted, counted after gzip decoding.
inline constexpr std::size_t k_max_body = 10 * 1024 * 1024;

// A body (or a line of an event stream) that grows past this is given room for the largest at
// once: address space only, with huge pages where the system has them.
inline constexpr std::size_t k_large_body = 64 * 1024;

// The client's name and version, as initialize sends them.
inline constexpr std::string_view k_client_name = "brovik-selmo";
inline constexpr std::string_view k_client_version = "0.1.2";

class Client;
struct HttpCall;
// Makes one HTTP exchange for `client` (see transport.hpp); the one place that takes a session id.
Verdict exchange(Client& client, const HttpCall& call);

// One MCP session with one application. Nothing is sent until the first tool operation; every
// exchange is one request on a fresh connection, bounded by `timeout` seconds. An interrupt
// (see interrupt.hpp) ends the exchange under way.
class Client {
  public:
    Client(Suite suite_, std::uint64_t timeout_) : suite(std::move(suite_)), timeout(timeout_) {}

    Suite suite;
    std::uint64_t timeout = 0;

    // The session id the application gave, if any.
    const std::optional<std::string>& session_id() const { return m_session_id; }
    // The id the last request went out with (0 before the first).
    std::int64_t next_id() const { return m_next_id; }
    // True once the handshake is done.
    bool initialized() const { return m_initialized; }
    // The id of the tools/call request left under way by an interrupt or a time-out, or 0.
    std::int64_t call_in_flight() const { return m_call_id; }

    // Takes over a session the application gave earlier: later exchanges carry its id.
    void adopt_session(std::string id) { m_session_id = std::move(id); }

    // Posts one JSON-RPC message and reads the reply: a JSON body whole, an event stream up to
    // the event that answers the message's id. Fails with "cancelled", the transport's
    // "{url}: {kind}: {detail}", "HTTP {} from {}: {}" or "read response: {}". Takes a new
    // session id from a successful reply that carries one.
    // `watch`, when given, sees the reply's messages as they arrive and the time passing.
    std::expected<Reply, std::string> post(const Json& message, CallWatch* watch = nullptr);

    // Runs the MCP handshake once. Fails with the not-reachable message naming the suite.
    std::expected<void, std::string> connect(CallWatch* watch = nullptr);

    // Sends one request and returns its "result" (null when missing). Fails with the
    // transport's message, or "{} ({})" for an answer that carries "error". A request that
    // carried a session id and got HTTP 404 (the application lost the session) starts a new
    // session and is sent once more. With a `deadline`, no exchange goes on past it. The
    // result's structured content is not in it (see PeerMessage): it goes to `structured`, when
    // given.
    std::expected<Json, std::string>
    request(std::string_view method, Json params, CallWatch* watch = nullptr,
            std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
            RawJson* structured = nullptr);

    // Calls one tool. Fails with a connection or protocol message, the tool's own error text,
    // or "{} failed" when the tool flagged an error without text. With a `watch`, the request
    // asks for progress notifications ("_meta": {"progressToken": id}) and the watch sees them.
    std::expected<Outcome, std::string> call(std::string_view tool, Json arguments,
                                             CallWatch* watch = nullptr);

    // The names of the tools the application advertises, following every page of the listing;
    // all the pages share `deadline`, when given. With `only`, just that name is kept when it is
    // advertised: a caller asking about one tool holds one name, however large the pages are.
    // Fails only when the application cannot be reached or talked to.
    std::expected<std::vector<std::string>, std::string>
    tool_names(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
               std::optional<std::string_view> only = std::nullopt);

    // Tells the application that request `id` is cancelled (notifications/cancelled with
    // `reason`), waiting at most two seconds. The outcome is not looked at.
    void cancel(std::int64_t id, std::string_view reason);

    // Ends the session, when the application gave one: an HTTP DELETE with its id, waiting at
    // most one second. The outcome is not looked at; the client holds no session after it.
    void close();

  private:
    friend Verdict exchange(Client& client, const HttpCall& call);

    std::optional<std::string> m_session_id;
    std::int64_t m_next_id = 0;
    bool m_initialized = false;
    std::int64_t m_call_id = 0;
};

// Ends the sessions of `clients` (see Client::close) all at once, within the one second one
// takes. Null entries and clients without a session are passed over.
void end_sessions(const std::vector<Client*>& clients);

// A fresh client: no session, nothing sent, request counter at zero.
Client client_for(Suite suite, std::uint64_t timeout);
