#include "suite/exchange.hpp"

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

Verdict judge(const std::string& url, Exchange&& ex) {
    const auto code = static_cast<CURLcode>(ex.code);
    // Without a complete head of a final reply there is no reply at all. (A redirection whose
    // following failed leaves the redirection's head behind.)
    const bool replied = ex.head_done && !(ex.redirect && ex.status >= 300 && ex.status < 400 &&
                                           code != CURLE_OK);
    if (code != CURLE_OK && !replied) {
        return {std::unexpected(url + ": " + describe(code, ex.detail)), std::nullopt};
    }
    if (!replied) {
        // libcurl takes a head cut off by the peer closing for a complete one.
        return {std::unexpected(url + ": " + curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY) +
                                ": the reply's head ended before its blank line"),
                std::nullopt};
    }
    if (ex.status >= 400) {
        const std::string text = code == CURLE_OK ? repair_utf8(ex.body) : std::string();
        return {std::unexpected("HTTP " + std::to_string(ex.status) + " from " + url + ": " +
                                std::string(trim(text))),
                std::nullopt};
    }
    if (code != CURLE_OK) {
        return {std::unexpected("read response: " +
                                (ex.over_limit ? std::string(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED))
                                               : describe(code, ex.detail))),
                std::move(ex.session_id)};
    }
    Reply reply{.content_type = ex.content_type.value_or("application/json"),
                .body = is_valid_utf8(ex.body) ? std::move(ex.body) : repair_utf8(ex.body)};
    return {std::move(reply), std::move(ex.session_id)};
}
