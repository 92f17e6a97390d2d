#include "suite/exchange.hpp"

#include <algorithm>

#include <curl/curl.h>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace selmo::suite {

namespace {

std::string describe(CURLcode code, std::string_view detail) {
    std::string text = curl_easy_strerror(code);
    if (const std::string_view more = base::trim(detail); !more.empty()) {
        text += ": ";
        text += more;
    }
    return text;
}

std::string weird_reply(const std::string& url, std::string_view why) {
    return url + ": " + curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY) + ": " + std::string(why);
}

} // namespace

bool is_redirection(long status) {
    return status >= 300 && status < 400;
}

std::string timeout_detail(std::uint64_t seconds) {
    return std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) + ": the time-out of " +
           std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") + " ran out";
}

bool is_session_id(std::string_view id) {
    return std::ranges::all_of(id, [](char c) { return c >= 0x21 && c <= 0x7E; });
}

std::expected<Reply, Failure> judge_exchange(const std::string& url, Exchange&& ex,
                                             std::uint64_t timeout) {
    using Kind = Failure::Kind;
    const auto code = ex.answered ? CURLE_OK : static_cast<CURLcode>(ex.code);
    const bool timed_out = code == CURLE_OPERATION_TIMEDOUT && ex.deadline_passed;
    // What went wrong, in libcurl's words, but for the time-out, which says how long it was.
    const std::string what = timed_out ? timeout_detail(timeout) : describe(code, ex.detail);
    if (ex.interrupted) {
        return fail(Kind::interrupted, "cancelled");
    }
    if (ex.elsewhere) {
        return fail(Kind::refused_redirect, url + ": Redirect to another origin refused: " +
                                                base::repair_utf8(*ex.elsewhere));
    }
    if (ex.head_too_long) {
        return fail(Kind::protocol, "read response: a header of the reply is too long");
    }
    // Without a complete head of a final reply there is no reply at all. (A redirection whose
    // following failed leaves the redirection's head behind.)
    const bool replied = ex.head_done && !(ex.redirect && code != CURLE_OK);
    if (code != CURLE_OK && !replied) {
        const Kind kind = timed_out ? Kind::timed_out : ex.sent ? Kind::cut : Kind::unreachable;
        return fail(kind, url + ": " + what);
    }
    if (!replied) {
        // libcurl takes a head cut off by the peer closing for a complete one.
        return fail(Kind::protocol,
                    weird_reply(url, "the reply's head ended before its blank line"));
    }
    if (ex.status >= 400) {
        // Its headers are not looked at; its body is what the message quotes.
        return Reply{.status = ex.status,
                     .content_type = ex.content_type.value_or("application/json"),
                     .body = code == CURLE_OK ? base::repair_utf8(ex.body) : std::string()};
    }
    if (ex.session_id && !is_session_id(*ex.session_id)) {
        // Such an id would go back out in the head of every later request.
        return fail(Kind::protocol,
                    weird_reply(url, "the session id holds a byte that is not visible ASCII"));
    }
    if (code != CURLE_OK) {
        if (ex.over_limit) {
            return fail(Kind::too_large, "read response: " + std::string(curl_easy_strerror(
                                                                 CURLE_FILESIZE_EXCEEDED)));
        }
        return fail(timed_out ? Kind::timed_out : Kind::cut, "read response: " + what);
    }
    return Reply{.status = ex.status,
                 .content_type = ex.content_type.value_or("application/json"),
                 .body = base::is_valid_utf8(ex.body) ? std::move(ex.body)
                                                      : base::repair_utf8(ex.body)};
}

Failure status_failure(const std::string& url, const Reply& reply, bool carried_session) {
    const auto kind = reply.status == 404 && carried_session ? Failure::Kind::lost_session
                                                             : Failure::Kind::http_status;
    return Failure{kind, "HTTP " + std::to_string(reply.status) + " from " + url + ": " +
                             std::string(base::trim(reply.body))};
}

} // namespace selmo::suite
