#pragma once

#include <curl/curl.h>

#include "suite/http.hpp"

namespace selmo::suite {

// The header lines of `request` in the order they go out, as libcurl takes them: the content
// type and what is accepted, the session id, the revision's headers, the Last-Event-ID, the
// application's own headers, then what a POST asks of the encoding; libcurl's own Accept and Expect
// kept off. Null when there is no memory for them. The caller frees the list (curl_slist_free_all).
curl_slist* request_headers(const HttpRequest& request);

} // namespace selmo::suite
