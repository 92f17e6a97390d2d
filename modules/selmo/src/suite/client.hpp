#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "suite/endpoints.hpp"
#include "suite/exchange.hpp"

// What a successful tool call hands back: the joined text content and the structured content
// (null when the tool gave none).
struct Outcome {
    std::string text;
    Json structured;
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

// The client's name and version, as initialize sends them.
inline constexpr std::string_view k_client_name = "brovik-selmo";
inline constexpr std::string_view k_client_version = "0.1.2";

// True when `message` answers request `id`: it has no "method", and its "id" is that integer
// (not the same number as a string, nor 2.0).
bool answers(const Json& message, std::int64_t id);

// One MCP session with one application. Nothing is sent until the first tool operation; every
// exchange is one request on a fresh connection, bounded by `timeout` seconds (and by
// `deadline`, when set). An interrupt (see interrupt.hpp) ends the exchange under way.
struct Client {
    Suite suite;
    std::optional<std::string> session_id;
    std::uint64_t timeout = 0;
    std::int64_t next_id = 0;
    bool initialized = false;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The id of the tools/call request under way; an interrupted call leaves it set.
    std::int64_t call_id = 0;

    // Posts one JSON-RPC message and reads the reply: a JSON body whole, an event stream up to
    // the event that answers the message's id. Fails with "cancelled", the transport's
    // "{url}: {kind}: {detail}", "HTTP {} from {}: {}" or "read response: {}". Takes a new
    // session id from a successful reply that carries one.
    // `watch`, when given, sees the reply's messages as they arrive and the time passing.
    std::expected<Reply, std::string> post(const Json& message, CallWatch* watch = nullptr);

    // Finds the message answering `id` in a JSON or event-stream reply. Fails with
    // "response is not JSON ({}): {}" or "no response with id {}". `readable_after` is how many
    // bytes after `body` may be read, which spares a large body a copy (see parse_json).
    static std::expected<Json, std::string> parse(std::string_view content_type,
                                                  std::string_view body, std::int64_t id,
                                                  std::size_t readable_after = 0);

    // The message in `reply` that answers `id`: the one its event stream ended with, or else the
    // one its body holds (the body is given up as it is read). Fails as parse does.
    static std::expected<Json, std::string> answer_in(Reply&& reply, std::int64_t id);

    // Runs the MCP handshake once. Fails with the not-reachable message naming the suite.
    std::expected<void, std::string> connect(CallWatch* watch = nullptr);

    // Sends one request and returns its "result" (null when missing). Fails with the
    // transport's message, or "{} ({})" for an answer that carries "error". A request that
    // carried a session id and got HTTP 404 (the application lost the session) starts a new
    // session and is sent once more.
    std::expected<Json, std::string> request(std::string_view method, Json params,
                                             CallWatch* watch = nullptr);

    // Calls one tool. Fails with a connection or protocol message, the tool's own error text,
    // or "{} failed" when the tool flagged an error without text. With a `watch`, the request
    // asks for progress notifications ("_meta": {"progressToken": id}) and the watch sees them.
    std::expected<Outcome, std::string> call(std::string_view tool, Json arguments,
                                             CallWatch* watch = nullptr);

    // The names of the tools the application advertises, following every page of the listing.
    // Fails only when the application cannot be reached or talked to.
    std::expected<std::vector<std::string>, std::string> tool_names();

    // Tells the application that request `id` is cancelled (notifications/cancelled with
    // `reason`), waiting at most two seconds. The outcome is not looked at.
    void cancel(std::int64_t id, std::string_view reason);

    // Ends the session, when the application gave one: an HTTP DELETE with its id, waiting at
    // most one second. The outcome is not looked at; the client holds no session after it.
    void close();
};

// A fresh client: no session, nothing sent, request counter at zero.
Client client_for(Suite suite, std::uint64_t timeout);
