#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace selmo::suite {

// Largest reply body accepted, counted after gzip decoding; on an event stream, the largest event.
inline constexpr std::size_t k_max_body = std::size_t{10} * 1024 * 1024;

// A body or a line past this size is likely a large message: it is given room for the largest at
// once instead of growing step by step.
inline constexpr std::size_t k_large_body = std::size_t{64} * 1024;

// A reply as read off the wire: its content type ("application/json" when none was given) and its
// whole body, with bytes that are not UTF-8 replaced. The body of an event stream read as it came
// is not kept.
struct Reply {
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
    bool redirect = false;        // that head named a Location
    bool over_limit = false;      // the body or one of its events is (or was declared) too large
    bool interrupted = false;     // an interrupt ended the exchange
    bool head_too_long = false;   // a line of the reply's head was past what libcurl takes
    bool answered = false;        // the exchange was ended on purpose, its answer read
    bool sent = false;            // the request went out
    bool deadline_passed = false; // the request's deadline ended it
    std::optional<std::string> elsewhere;  // a redirection to another origin, refused: where to
    std::optional<std::string> session_id; // trimmed, as sent
    std::optional<std::string> content_type;
    std::string body;
};

// How an exchange ended: the reply, or the message for the user; the session id it gave (none
// when the client keeps its own); the final status; whether it went out; whether its time-out
// ended it.
struct Verdict {
    std::expected<Reply, std::string> reply;
    std::optional<std::string> session_id;
    long status = 0;
    bool sent = false;
    bool timed_out = false;
};

// libcurl's word for a time-out and how long it was: "Timeout was reached: the time-out of 4
// seconds ran out". Every road a request takes reports its end by the time-out this way.
std::string timeout_detail(std::uint64_t seconds);

// Judges an exchange with the application at `url` that had `timeout` seconds. Fails with
// "cancelled" after an interrupt, with "{url}: {kind}: {detail}" when there was no complete reply
// (a refused redirection, a session id that is not visible ASCII and the time-out among them),
// with "read response: a header of the reply is too long" for a head libcurl would not take, with
// "HTTP {} from {url}: {trimmed body}" for a status of 400 or above, and with "read response: {}"
// when the body of a good reply could not be read whole. A good reply's session id stands even
// when its body fails. An exchange ended on purpose, its answer read, ends well.
Verdict judge_exchange(const std::string& url, Exchange&& exchange, std::uint64_t timeout);

// True when `id` is a session id MCP allows: visible ASCII only (0x21 to 0x7E). The empty id holds
// no other byte, so it passes, and is sent back empty.
bool is_session_id(std::string_view id);

} // namespace selmo::suite
