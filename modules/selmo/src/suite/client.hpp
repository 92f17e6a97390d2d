#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "suite/endpoints.hpp"

// A reply as read off the wire: its content type ("application/json" when none was given)
// and its whole body, with bytes that are not UTF-8 replaced.
struct Reply {
    std::string content_type;
    std::string body;
};

// What a successful tool call hands back: the joined text content and the structured content
// (null when the tool gave none).
struct Outcome {
    std::string text;
    Json structured;
};

// Watches a call while it runs, for a person at a terminal. It is told of every message the
// reply stream carries as it arrives, and of time passing while the exchange waits.
class CallWatch {
  public:
    virtual ~CallWatch() = default;
    virtual void on_message(const Json& message) = 0;
    virtual void on_tick() = 0;
};

// Largest reply body accepted, counted after gzip decoding.
inline constexpr std::size_t k_max_body = 10 * 1024 * 1024;

// One MCP session with one application. Nothing is sent until the first tool operation; every
// exchange is one POST on a fresh connection, bounded by `timeout` seconds.
struct Client {
    Suite suite;
    std::optional<std::string> session_id;
    std::uint64_t timeout = 0;
    std::int64_t next_id = 0;
    bool initialized = false;

    // Posts one JSON-RPC message and reads the whole reply. Fails with the transport's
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

    // Runs the MCP handshake once. Fails with the not-reachable message naming the suite.
    std::expected<void, std::string> connect(CallWatch* watch = nullptr);

    // Sends one request and returns its "result" (null when missing). Fails with the
    // transport's message, or "{} ({})" for an answer that carries "error".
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
};

// A fresh client: no session, nothing sent, request counter at zero.
Client client_for(Suite suite, std::uint64_t timeout);
