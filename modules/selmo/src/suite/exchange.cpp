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

} // namespace

std::string timeout_detail(std::uint64_t seconds) {
    return std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) + ": the time-out of " +
           std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") + " ran out";
}

bool is_session_id(std::string_view id) {
    return std::ranges::all_of(id, [](char c) { return c >= 0x21 && c <= 0x7E; });
}

Verdict judge_exchange(const std::string& url, Exchange&& ex, std::uint64_t timeout) {
    const auto code = ex.answered ? CURLE_OK : static_cast<CURLcode>(ex.code);
    const bool timed_out = code == CURLE_OPERATION_TIMEDOUT && ex.deadline_passed;
    // What went wrong, in libcurl's words, but for the time-out, which says how long it was.
    const std::string what = timed_out ? timeout_detail(timeout) : describe(code, ex.detail);
    const auto failed = [&](std::string message) {
        return Verdict{std::unexpected(std::move(message)), std::nullopt, ex.status, ex.sent,
                       timed_out};
    };
    if (ex.interrupted) {
        return failed("cancelled");
    }
    if (ex.elsewhere) {
        return failed(url +
                      ": Redirect to another origin refused: " + base::repair_utf8(*ex.elsewhere));
    }
    if (ex.head_too_long) {
        return failed("read response: a header of the reply is too long");
    }
    // Without a complete head of a final reply there is no reply at all. (A redirection whose
    // following failed leaves the redirection's head behind.)
    const bool replied =
        ex.head_done && !(ex.redirect && ex.status >= 300 && ex.status < 400 && code != CURLE_OK);
    if (code != CURLE_OK && !replied) {
        return failed(url + ": " + what);
    }
    if (!replied) {
        // libcurl takes a head cut off by the peer closing for a complete one.
        return failed(url + ": " + curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY) +
                      ": the reply's head ended before its blank line");
    }
    if (ex.status >= 400) {
        const std::string text = code == CURLE_OK ? base::repair_utf8(ex.body) : std::string();
        return failed("HTTP " + std::to_string(ex.status) + " from " + url + ": " +
                      std::string(base::trim(text)));
    }
    if (ex.session_id && !is_session_id(*ex.session_id)) {
        // Such an id would go back out in the head of every later request.
        return failed(url + ": " + curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY) +
                      ": the session id holds a byte that is not visible ASCII");
    }
    if (code != CURLE_OK) {
        Verdict out = failed(
            "read response: " +
            (ex.over_limit ? std::string(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED)) : what));
        out.session_id = std::move(ex.session_id);
        return out;
    }
    Reply reply{.content_type = ex.content_type.value_or("application/json"),
                .body =
                    base::is_valid_utf8(ex.body) ? std::move(ex.body) : base::repair_utf8(ex.body)};
    return {std::move(reply), std::move(ex.session_id), ex.status, ex.sent, false};
}

} // namespace selmo::suite
