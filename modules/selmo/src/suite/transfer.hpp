#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "suite/event_stream.hpp"
#include "suite/exchange.hpp"
#include "suite/failure.hpp"
#include "suite/http.hpp"
#include "suite/transfer_trace.hpp"

namespace selmo::suite {

// What a transfer tells its owner as the reply arrives.
struct TransferEars {
    // A good reply's session id, when its head is whole (not taken from a status of 400 or
    // above, and never when it is not visible ASCII: the exchange then fails).
    std::function<void(const std::string& session_id)> on_session;
    // Each event of a good event-stream reply, as it ends; without it the stream is read whole.
    std::function<void(Event event)> on_event;
};

// One HTTP request under way on a fresh connection, as libcurl hands it over: the reply's head,
// checked as soon as it is whole (a redirection must keep to the request's origin; a declared
// length must fit the limit), and its body, kept whole or, for a good event stream with someone to
// hear it, read event by event as it arrives. The limit bounds a whole body, and the data of each
// event of a stream.
class Transfer {
  public:
    explicit Transfer(HttpRequest request, TransferEars ears = {});
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The libcurl handle; null when libcurl could not make one.
    CURL* handle() const { return m_curl.get(); }
    const HttpRequest& request() const { return m_request; }

    // Reads nothing more: what was wanted of the reply has been read.
    void stop() { m_exchange.answered = true; }

    // True once the request has gone out.
    bool sent() const;
    // True once the head of a final reply has been read whole, and its status.
    bool replied() const { return m_exchange.head_done; }
    long status() const { return m_exchange.status; }
    // True while the reply is an event stream read event by event.
    bool streaming() const { return m_stream.has_value(); }
    // The stream's last event id and "retry:", as of its last complete event.
    std::optional<std::string> last_event_id() const;
    std::optional<std::uint64_t> retry() const;

    // The exchange judged (see judge_exchange), once libcurl has ended it with `code`, or it was
    // stopped; `timeout` is how long the request's deadline gave it, in seconds. An event
    // stream's last event counts once the stream has ended well.
    std::expected<Reply, Failure> finish(CURLcode code, std::uint64_t timeout);

  private:
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);
    static curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address);
    std::size_t header(std::string_view line);
    bool head_ended();
    std::size_t body(std::string_view piece);

    using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
    using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

    HttpRequest m_request;
    TransferEars m_ears;
    HeaderList m_headers{nullptr, &curl_slist_free_all};
    std::string m_agent;
    std::string m_origin;
    char m_error[CURL_ERROR_SIZE] = {};
    Exchange m_exchange;
    std::optional<EventStream> m_stream;
    // The current reply's body bytes so far.
    std::size_t m_received = 0;
    // Before the handle, which reports to it until it is cleaned up.
    TransferTrace m_trace;
    CurlHandle m_curl{nullptr, &curl_easy_cleanup};
};

// Why `request` must not go out, when it must not: "cancelled" (interrupted) while an interrupt
// is pending; "{url}: {kind}: {detail}" (unreachable) for a URL with no scheme (libcurl would
// guess one) or libcurl that cannot be set up; the time-out's message (timed_out) for a time-out
// of 0 (`timeout`, which libcurl would read as none) or a deadline already passed.
std::optional<Failure> refusal(const HttpRequest& request, std::uint64_t timeout);

} // namespace selmo::suite
