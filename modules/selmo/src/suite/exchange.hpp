#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/peer_message.hpp"

// A reply as read off the wire: its content type ("application/json" when none was given)
// and its whole body, with bytes that are not UTF-8 replaced. An event stream that answers a
// request is read as it arrives instead: its body is not kept, and `answer` holds the message
// that answered, the last event read.
struct Reply {
    std::string content_type;
    std::string body;
    std::optional<PeerMessage> answer;
};

// What one finished exchange left: libcurl's outcome, and what was seen of the last reply's
// head and body. A redirection or an interim (1xx) reply starts the record over, so at the end
// it describes the last reply.
struct Exchange {
    int code = 0;       // libcurl's result (a CURLcode)
    std::string detail; // libcurl's error buffer, when it wrote one
    long status = 0;
    bool interim = false;       // the head being read is a 1xx one, which a final reply follows
    bool head_done = false;     // a final reply's head was read up to its blank line
    bool redirect = false;      // that head named a Location
    bool over_limit = false;    // the body is, or was declared, larger than k_max_body
    bool interrupted = false;   // an interrupt ended the exchange
    bool head_too_long = false; // a line of the reply's head was past what libcurl takes
    std::optional<std::string> elsewhere;  // a redirection to another origin, refused: where to
    std::optional<std::string> session_id; // trimmed, as sent
    std::optional<std::string> content_type;
    std::string body;
    std::optional<PeerMessage> answer; // from an event stream: the answer, which ended the exchange
};

// How an exchange ended: the reply, or the message for the user; the session id the client
// takes from it (none when it keeps its own); the final status; whether the time-out ended it.
struct Verdict {
    std::expected<Reply, std::string> reply;
    std::optional<std::string> session_id;
    long status = 0;
    bool timed_out = false;
};

// Judges an exchange with the application at `url`. Fails with "cancelled" after an interrupt,
// with "{url}: {kind}: {detail}" when there was no complete reply (a refused redirection and a
// session id that is not visible ASCII among them), with "read response: a header of the reply
// is too long" for a head libcurl would not take, with "HTTP {} from {url}: {trimmed body}"
// for a status of 400 or above, and with "read response: {}" when the body of a good reply
// could not be read whole. A good reply's session id stands even when its body fails. An
// answer read from an event stream ends the exchange well, whatever came after it.
Verdict judge(const std::string& url, Exchange&& exchange);

// True when `id` is a session id MCP allows: visible ASCII only (0x21 to 0x7E). The empty id
// holds no other byte, so it passes, and is sent back empty.
bool is_session_id(std::string_view id);
