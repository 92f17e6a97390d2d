#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/raw_json.hpp"
#include "base/version.hpp"
#include "suite/endpoints.hpp"
#include "suite/exchange.hpp"
#include "suite/http.hpp"
#include "suite/watch.hpp"

namespace selmo::suite {

// What a successful tool call hands back: the joined text content and the structured content
// as written (null when the tool gave none).
struct Outcome {
    std::string text;
    base::RawJson structured;
};

// The client's name and version, as initialize sends them.
inline constexpr std::string_view k_client_name = "brovik-selmo";
inline constexpr std::string_view k_client_version = base::k_version;

// One MCP session with one application. Nothing is sent until the first tool operation; every
// exchange is one request on a fresh connection, bounded by `timeout` seconds. An interrupt (see
// base/interrupt.hpp) ends the exchange under way.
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

    // Takes over a session the application gave earlier: later exchanges carry its id.
    void adopt_session(std::string id) { m_session_id = std::move(id); }

    // Posts one JSON-RPC message and reads the whole reply. Fails with "cancelled", the
    // transport's "{url}: {kind}: {detail}", "HTTP {} from {}: {}" or "read response: {}". Takes
    // a new session id from a successful reply that carries one.
    std::expected<Reply, std::string> post(const Json& message);

    // Runs the MCP handshake once. Fails with the not-reachable message naming the suite.
    std::expected<void, std::string> connect(CallWatch* watch = nullptr);

    // Sends one request and returns its "result" (null when missing). Fails with the
    // transport's message, "response is not JSON ({}): {}", "no response with id {}" (with why,
    // when a dropped stream could not be resumed), or "{} ({})" for an answer that carries
    // "error". A request that carried a session id and got HTTP 404 (the application lost the
    // session) starts a new session and is sent once more. With a `deadline`, no exchange goes on
    // past it. A tools/call opens the standalone stream beside it (see converse). The result's
    // structured content is not in it (see PeerMessage): it goes to `structured`, when given.
    std::expected<Json, std::string>
    request(std::string_view method, Json params, CallWatch* watch = nullptr,
            std::optional<Clock::time_point> deadline = std::nullopt,
            base::RawJson* structured = nullptr);

    // Calls one tool. Fails with a connection or protocol message, the tool's own error text, or
    // "{} failed" when the tool flagged an error without text. With a `watch`, the request asks
    // for progress notifications ("_meta": {"progressToken": id}) and the watch sees them.
    std::expected<Outcome, std::string> call(std::string_view tool, Json arguments,
                                             CallWatch* watch = nullptr);

    // The names of the tools the application advertises, following every page of the listing;
    // all the pages share `deadline`, when given. With `only`, just that name is kept when it is
    // advertised: a caller asking about one tool holds one name, however large the pages are.
    // Fails only when the application cannot be reached or talked to.
    std::expected<std::vector<std::string>, std::string>
    tool_names(std::optional<Clock::time_point> deadline = std::nullopt,
               std::optional<std::string_view> only = std::nullopt);

    // Tells the application that request `id` is cancelled (notifications/cancelled with
    // `reason`), waiting at most two seconds. The outcome is not looked at.
    void cancel(std::int64_t id, std::string_view reason);

    // Cancels the tool call this client left under way at the application, if it left one: one
    // an interrupt ended ("interrupted by the user", or "terminated" after SIGTERM), one the
    // time-out ended ("timed out"), or one that failed otherwise once it had gone out (the
    // failure's message is the reason).
    void cancel_unfinished();

    // Ends the session, when the application gave one: an HTTP DELETE with its id, waiting at
    // most one second. The outcome is not looked at; the client holds no session after it.
    void close();

  private:
    // A request of this client's to its application, the session id and the suite's headers on.
    HttpRequest http(HttpMethod method, std::string body, Clock::time_point deadline) const;
    // Sends a request whose answer is not waited for, and takes a session id its reply gives.
    Verdict send(HttpMethod method, std::string body, std::uint64_t seconds);

    struct Unfinished {
        std::int64_t id;
        std::string reason;
    };

    std::optional<std::string> m_session_id;
    std::int64_t m_next_id = 0;
    bool m_initialized = false;
    std::optional<Unfinished> m_unfinished;
};

// Ends the sessions of `clients` (see Client::close) all at once, within the one second one
// takes. Null entries and clients without a session are passed over.
void end_sessions(const std::vector<Client*>& clients);

// A fresh client: no session, nothing sent, request counter at zero.
Client client_for(Suite suite, std::uint64_t timeout);

} // namespace selmo::suite
