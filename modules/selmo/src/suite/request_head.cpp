#include "suite/request_head.hpp"

#include <string>

namespace selmo::suite {

namespace {

curl_slist* append(curl_slist* list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
        curl_slist_free_all(list);
    }
    return grown;
}

} // namespace

curl_slist* request_headers(const HttpRequest& request) {
    curl_slist* list = nullptr;
    switch (request.method) {
    case HttpMethod::post:
        list = append(list, "Content-Type: application/json");
        list = append(list, "Accept: application/json, text/event-stream");
        break;
    case HttpMethod::get:
        list = append(list, "Accept: text/event-stream");
        break;
    case HttpMethod::del:
        // An empty entry keeps libcurl's own "Accept: */*" off the request.
        list = append(list, "Accept:");
        break;
    }
    if (request.session_id) {
        // "Name;" is libcurl's way to send a header whose value is empty.
        list = append(list, request.session_id->empty() ? "Mcp-Session-Id;"
                                                        : "Mcp-Session-Id: " + *request.session_id);
    }
    for (const auto& [name, value] : request.revision_headers) {
        std::string line = name;
        line += ": ";
        line += value;
        list = append(list, line);
    }
    if (request.last_event_id) {
        list = append(list, "Last-Event-ID: " + *request.last_event_id);
    }
    for (const auto& [name, value] : request.headers) {
        std::string line = name;
        line += ": ";
        line += value;
        list = append(list, line);
    }
    if (request.method == HttpMethod::post) {
        list = append(list, "accept-encoding: gzip");
        // An empty entry stops libcurl from adding "Expect: 100-continue" to large bodies.
        list = append(list, "Expect:");
    }
    return list;
}

} // namespace selmo::suite
