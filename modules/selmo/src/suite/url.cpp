/*
 * Reads URLs the way libcurl does, through its URL API: checks for a scheme, builds a lower-case
 * origin, and resolves a redirection's location. Each function makes its own handle, freed on
 * return, and copies any text libcurl hands back before freeing it.
 */
#include "suite/url.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

namespace selmo::suite {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

} // namespace

bool has_scheme(std::string_view url) {
    const auto end = url.find("://");
    if (end == std::string_view::npos || end == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return false;
    }
    return std::ranges::all_of(url.substr(0, end), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

std::string origin_of(const char* url) {
    UrlHandle handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url, 0) != CURLUE_OK) {
        return "";
    }
    std::string origin;
    for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (curl_url_get(handle.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) {
            return "";
        }
        origin += part == CURLUPART_SCHEME ? "" : part == CURLUPART_HOST ? "://" : ":";
        origin += text;
        curl_free(text);
    }
    std::ranges::transform(origin, origin.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

std::string resolve(const char* url, const char* location) {
    UrlHandle handle(curl_url(), &curl_url_cleanup);
    char* text = nullptr;
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url, 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, location, 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        return location;
    }
    std::string absolute = text;
    curl_free(text);
    return absolute;
}

} // namespace selmo::suite
