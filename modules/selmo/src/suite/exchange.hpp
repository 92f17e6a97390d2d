#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "suite/failure.hpp"

namespace selmo::suite {

// A reply as read off the wire: its final status, its content type ("application/json" when
// none was given) and its whole body, with bytes that are not UTF-8 replaced. The body of an
// event stream read event by event is not kept; the body of a status of 400 or above that could
// not be read whole is empty.
struct Reply {
    long status = 0;
    std::string content_type;
    std::string body;
};

// What one finished exchange left: libcurl's outcome, and what was seen of the last reply's head
// and body. A redirection or an interim (1xx) reply starts the record over, so at the end it
// describes the last reply.
struct Exchange {
    int code = 0;       // libcurl's result (a CURLcode)
    std::string detail; // libcurl's error buffer, when it wrote one
    long status = 0;
    bool interim = false;         // the head being read is a 1xx one, which a final reply follows
    bool head_done = false;       // a final reply's head was read up to its blank line
    bool redirect = false;        // that head is a redirection libcurl follows (see is_redirection)
    bool over_limit = false;      // the body or one of its events is (or was declared) too large
    bool interrupted = false;     // an interrupt ended the exchange
    bool head_too_long = false;   // a line of the reply's head was past what libcurl takes
    bool answered = false;        // the exchange was ended on purpose, its answer read
    bool sent = false;            // the request went out
    bool deadline_passed = false; // the request's deadline ended it
    std::optional<std::string> elsewhere;  // a redirection to another origin, refused: where to
    std::optional<std::string> session_id; // as libcurl read it off the head
    std::optional<std::string> content_type;
    std::string body;
};

// True when a reply of `status` whose head named a Location is a redirection libcurl follows.
bool is_redirection(long status);

// libcurl's word for a time-out and how long it was: "Timeout was reached: the time-out of 4
// seconds ran out". Every road a request takes reports its end by the time-out this way.
std::string timeout_detail(std::uint64_t seconds);

// Judges an exchange with the application at `url` that had `timeout` seconds. A complete reply
// comes back whatever its status (its body empty when a status of 400 or above came with a body
// that could not be read). Fails with "cancelled" (interrupted) after an interrupt; with
// "{url}: {kind}: {detail}" when there was no complete reply (unreachable before the request
// went out, cut after, timed_out, refused_redirect; protocol for a head that ended early or a
// session id that is not visible ASCII); with "read response: a header of the reply is too
// long" (protocol) for a head libcurl would not take; and with "read response: {}" when the body
// of a good reply could not be read whole (cut, timed_out, too_large). An exchange ended on
// purpose, its answer read, ends well.
std::expected<Reply, Failure> judge_exchange(const std::string& url, Exchange&& exchange,
                                             std::uint64_t timeout);

// The failure a reply of status 400 or above stands for: "HTTP {status} from {url}: {trimmed
// body}", a lost session (HTTP 404) when the request carried a session id, else http_status.
Failure status_failure(const std::string& url, const Reply& reply, bool carried_session);

// True when `id` is a session id MCP allows: visible ASCII only (0x21 to 0x7E). The empty id holds
// no other byte, so it passes, and is sent back empty.
bool is_session_id(std::string_view id);

} // namespace selmo::suite
