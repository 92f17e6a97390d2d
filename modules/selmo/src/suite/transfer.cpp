#include "suite/transfer.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <sys/socket.h>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "suite/reply.hpp"

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The absolute URL a redirection names, read against the URL it answered; as it stands when it
// cannot be read.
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

bool is_all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_digit);
}

} // namespace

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

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    auto& ex = transfer.ex;
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        ex = Exchange{};
        transfer.stream.reset();
        transfer.received = 0;
        transfer.declared_length.reset();
        transfer.encoded = false;
        // The status as libcurl read it off this line, and so as it acts on it (follows a
        // redirection, waits for a final reply): however oddly the line is spelled, there is one
        // reading of it.
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        ex.status = status;
        ex.interim = ex.status >= 100 && ex.status < 200;
        return line.size();
    }
    const std::string_view content = trim(line);
    if (content.empty()) {
        ex.head_done = !ex.interim;
        // A body declared past the limit is refused before a byte of it is read, and so is one
        // whose length cannot even be written in 64 bits.
        const bool followed = ex.redirect && ex.status >= 300 && ex.status < 400;
        // An event stream's length says nothing of its events' sizes, which the limit bounds.
        const bool stream = ex.status < 400 && is_event_stream(ex.content_type.value_or(""));
        if (ex.head_done && !followed && !stream && !transfer.encoded && transfer.declared_length &&
            is_all_digits(*transfer.declared_length) &&
            read_unsigned(*transfer.declared_length, k_max_body) == std::nullopt) {
            ex.over_limit = true;
            return 0;
        }
        return line.size();
    }
    const auto colon = content.find(':');
    if (colon == std::string_view::npos) {
        return line.size();
    }
    const std::string_view name = content.substr(0, colon);
    const std::string_view value = trim(content.substr(colon + 1));
    if (iequals(name, "mcp-session-id") && !ex.session_id) {
        ex.session_id = std::string(value);
    } else if (iequals(name, "content-type") && !ex.content_type) {
        ex.content_type = repair_utf8(value);
    } else if (iequals(name, "content-length") && !transfer.declared_length) {
        transfer.declared_length = std::string(value);
    } else if (iequals(name, "content-encoding") && !value.empty() && !iequals(value, "identity")) {
        transfer.encoded = true;
    } else if (iequals(name, "location")) {
        ex.redirect = true;
        if (ex.status >= 300 && ex.status < 400) {
            // A redirection may only go where the request went: the session id, the suite's
            // headers and the body would follow it anywhere else.
            const char* url = nullptr;
            curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &url);
            const std::string location(value);
            if (url != nullptr) {
                std::string target = resolve(url, location.c_str());
                if (origin_of(target.c_str()) != transfer.origin) {
                    ex.elsewhere = std::move(target);
                    return 0;
                }
            }
        }
    }
    return line.size();
}

curl_socket_t on_open_socket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address) {
    auto& transfer = *static_cast<Transfer*>(user);
    // Where libcurl is about to go, as it reads it: the request's URL, or a redirection it
    // follows. Whatever the reply's head said, no connection leaves the request's origin.
    const char* url = nullptr;
    curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &url);
    if (url == nullptr || (url != transfer.url && origin_of(url) != transfer.origin)) {
        if (!transfer.ex.elsewhere) {
            transfer.ex.elsewhere = url != nullptr ? url : "";
        }
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    auto& ex = transfer.ex;
    const std::size_t length = size * count;
    // A good event stream is read as it arrives, and only up to the answer.
    if (!transfer.stream && ex.status < 400 && is_event_stream(ex.content_type.value_or(""))) {
        transfer.stream.emplace([&transfer](PeerMessage&& value) {
            each_message(std::move(value), [&transfer](PeerMessage&& message) {
                auto& seen = transfer.ex;
                if (seen.answer) {
                    return;
                }
                if (auto response = response_to(message.json)) {
                    transfer.outbox.push_back(std::move(*response));
                    return;
                }
                if (transfer.watch != nullptr) {
                    transfer.watch->on_message(message.json);
                }
                if (transfer.answer_id && answers(message.json, *transfer.answer_id)) {
                    seen.answer = std::move(message);
                }
            });
        });
    }
    if (transfer.stream) {
        // The stream keeps only what its current event needs; past the answer, nothing more is
        // read. The limit bounds one event (one message, or one batch), not the stream.
        if (!ex.answer) {
            transfer.stream->feed(std::string_view(data, length));
            if (!ex.answer && transfer.stream->held() > k_max_body) {
                ex.over_limit = true;
                return 0;
            }
        }
        return length;
    }
    if (transfer.received + length > k_max_body) {
        // Stops the transfer here, so a compressed bomb is never inflated past the limit.
        ex.over_limit = true;
        return 0;
    }
    transfer.received += length;
    if (ex.body.size() + length > ex.body.capacity() && ex.body.size() + length >= k_large_body) {
        // Reserving the limit takes address space only (pages are touched as bytes arrive) and
        // spares a large body the copies of growing step by step.
        ex.body.reserve(k_max_body);
    }
    ex.body.append(data, length);
    return length;
}
