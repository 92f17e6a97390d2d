#pragma once

#include <expected>
#include <optional>
#include <string>

#include "suite/client.hpp"

// What one finished exchange left: libcurl's outcome, and what was seen of the last reply's
// head and body. A redirection or an interim (1xx) reply starts the record over, so at the end
// it describes the last reply.
struct Exchange {
    int code = 0;       // libcurl's result (a CURLcode)
    std::string detail; // libcurl's error buffer, when it wrote one
    long status = 0;
    bool interim = false;   // the head being read is a 1xx one, which a final reply follows
    bool head_done = false; // a final reply's head was read up to its blank line
    bool redirect = false;  // that head named a Location
    bool over_limit = false;
    std::optional<std::string> session_id;
    std::optional<std::string> content_type;
    std::string body;
};

// How an exchange ended: the reply, or the message for the user, and the session id the client
// takes from it (none when it keeps its own).
struct Verdict {
    std::expected<Reply, std::string> reply;
    std::optional<std::string> session_id;
};

// Judges an exchange with the application at `url`. Fails with "{url}: {kind}: {detail}" when
// there was no complete reply, "HTTP {} from {url}: {trimmed body}" for a status of 400 or
// above, and "read response: {}" when the body of a good reply could not be read whole. A good
// reply's session id stands even when its body fails.
Verdict judge(const std::string& url, Exchange&& exchange);
