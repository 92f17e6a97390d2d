#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "suite/client.hpp"
#include "suite/event_stream.hpp"
#include "suite/exchange.hpp"

// One exchange under way, as libcurl hands it over: the reply's head, checked as it comes (a
// redirection must keep to the request's origin; a declared length must fit the limit), and its
// body, kept whole or, for a good event stream, read as it arrives and only up to the answer.
// The limit bounds a whole body, and each event of a stream.
struct Transfer {
    CURL* handle = nullptr;
    std::string origin;   // of the request: see origin_of
    std::string_view url; // of the request, as given
    std::optional<std::int64_t> answer_id;
    CallWatch* watch = nullptr;
    Exchange ex;
    std::optional<EventStream> stream;
    // The responses owed to requests the application made on the stream, to be sent.
    std::vector<std::string> outbox;
    std::size_t received = 0;
    // The current reply's declared length, and whether its body is encoded (then its length
    // says nothing of the body's size once decoded).
    std::optional<std::string> declared_length;
    bool encoded = false;
};

// libcurl's header and write callbacks; `user` is the Transfer. Returning short stops the
// transfer, with the reason in the Transfer's record.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);

// libcurl's socket callback; `user` is the Transfer. Opens a socket only for the request's own
// origin, as libcurl reads the URL it is about to request: a redirection elsewhere is refused
// there, before anything is sent, and recorded in the Transfer's record.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address);

// "scheme://host:port" of an absolute URL, in lower case, the port filled in; empty when the
// URL cannot be read.
std::string origin_of(const char* url);
