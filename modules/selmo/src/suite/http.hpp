#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "suite/limits.hpp"

namespace selmo::suite {

using Clock = std::chrono::steady_clock;

// The HTTP methods the client uses: POST carries a JSON-RPC message, GET opens an event stream,
// DELETE ends a session.
enum class HttpMethod { get, post, del };

// One HTTP request of the client's, whole: everything the transport needs to make it, and
// nothing of the session it belongs to.
struct HttpRequest {
    HttpMethod method = HttpMethod::post;
    std::string url;
    // The application's own headers, sent after the standard ones.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> session_id;
    // The headers that name the protocol's revision, the method and its target (see
    // revision_headers), sent after the session's.
    std::vector<std::pair<std::string, std::string>> revision_headers;
    // For a GET that resumes an event stream: the id of the last event read.
    std::optional<std::string> last_event_id;
    // The JSON-RPC message a POST carries, as text.
    std::string body;
    // No wait of the request goes past this point.
    Clock::time_point deadline;
};

// A request to the same endpoint, on the same session and in the same revision as `base`, with a
// method, body, deadline and Last-Event-ID of its own.
inline HttpRequest beside(const HttpRequest& base, HttpMethod method, std::string body,
                          Clock::time_point deadline,
                          std::optional<std::string> last_event_id = std::nullopt) {
    return HttpRequest{.method = method,
                       .url = base.url,
                       .headers = base.headers,
                       .session_id = base.session_id,
                       .revision_headers = base.revision_headers,
                       .last_event_id = std::move(last_event_id),
                       .body = std::move(body),
                       .deadline = deadline};
}

// The point a time-out of `seconds` from `start` ends at; a longer time-out than libcurl keeps is
// held at k_longest_timeout.
inline Clock::time_point deadline_after(std::uint64_t seconds,
                                        Clock::time_point start = Clock::now()) {
    return start + std::chrono::seconds(std::min(seconds, k_longest_timeout));
}

} // namespace selmo::suite
