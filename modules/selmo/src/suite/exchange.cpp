#include "suite/exchange.hpp"

#include <algorithm>

#include <curl/curl.h>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace {

std::string describe(CURLcode code, std::string_view detail) {
    std::string text = curl_easy_strerror(code);
    if (const std::string_view more = trim(detail); !more.empty()) {
        text += ": ";
        text += more;
    }
    return text;
}

} // namespace

bool is_session_id(std::string_view id) {
    return std::ranges::all_of(id, [](char c) { return c >= 0x21 && c <= 0x7E; });
}

Verdict judge(const std::string& url, Exchange&& ex) {
    // An answer read from a stream ends the exchange well, whatever the server did after it.
    const auto code = ex.answer ? CURLE_OK : static_cast<CURLcode>(ex.code);
    const auto failed = [&](std::string message) {
        return Verdict{std::unexpected(std::move(message)), std::nullopt, ex.status,
                       code == CURLE_OPERATION_TIMEDOUT};
    };
    if (ex.interrupted) {
        return failed("cancelled");
    }
    if (ex.elsewhere) {
        return failed(url + ": Redirect to another origin refused: " + repair_utf8(*ex.elsewhere));
    }
    if (ex.head_too_long) {
        return failed("read response: a header of the reply is too long");
    }
    // Without a complete head of a final reply there is no reply at all. (A redirection whose
    // following failed leaves the redirection's head behind.)
    const bool replied =
        ex.head_done && !(ex.redirect && ex.status >= 300 && ex.status < 400 && code != CURLE_OK);
    if (code != CURLE_OK && !replied) {
        return failed(url + ": " + describe(code, ex.detail));
    }
    if (!replied) {
        // libcurl takes a head cut off by the peer closing for a complete one.
        return failed(url + ": " + curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY) +
                      ": the reply's head ended before its blank line");
    }
    if (ex.status >= 400) {
        const std::string text = code == CURLE_OK ? repair_utf8(ex.body) : std::string();
        return failed("HTTP " + std::to_string(ex.status) + " from " + url + ": " +
                      std::string(trim(text)));
    }
    if (ex.session_id && !is_session_id(*ex.session_id)) {
        // Such an id would go back out in the head of every later request.
        return failed(url + ": " + curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY) +
                      ": the session id holds a byte that is not visible ASCII");
    }
    if (code != CURLE_OK) {
        return Verdict{std::unexpected(
                           "read response: " +
                           (ex.over_limit ? std::string(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED))
                                          : describe(code, ex.detail))),
                       std::move(ex.session_id), ex.status, code == CURLE_OPERATION_TIMEDOUT};
    }
    Reply reply{.content_type = ex.content_type.value_or("application/json"),
                .body = is_valid_utf8(ex.body) ? std::move(ex.body) : repair_utf8(ex.body),
                .answer = std::move(ex.answer)};
    return {std::move(reply), std::move(ex.session_id), ex.status};
}
