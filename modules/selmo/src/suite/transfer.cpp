#include "suite/transfer.hpp"

#include <algorithm>
#include <sys/socket.h>

#include "base/interrupt.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "suite/request_head.hpp"
#include "suite/url.hpp"

namespace selmo::suite {

namespace {

// libcurl's set-up for the whole process, done once; false when it failed.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// What is left of a deadline (which deadline_after keeps within libcurl's reach), for libcurl,
// which reads 0 as no limit at all.
long milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<long>(std::max<std::int64_t>(left.count(), 1));
}

bool is_all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, base::is_digit);
}

} // namespace

std::optional<std::string> refusal(const HttpRequest& request, std::uint64_t timeout) {
    const std::string& url = request.url;
    if (base::interrupt_pending()) {
        return "cancelled";
    }
    if (!has_scheme(url)) {
        return url + ": " + curl_easy_strerror(CURLE_URL_MALFORMAT) +
               ": no scheme such as http:// before the host";
    }
    // libcurl reads a time-out of 0 as none; every wait here is bounded, so nothing is sent.
    if (timeout == 0 || Clock::now() >= request.deadline) {
        return url + ": " + timeout_detail(timeout);
    }
    if (!curl_ready()) {
        return url + ": " + curl_easy_strerror(CURLE_FAILED_INIT) +
               ": the HTTP client could not be set up";
    }
    return std::nullopt;
}

Transfer::Transfer(HttpRequest request, std::function<void(std::string)> on_event)
    : m_request(std::move(request)), m_on_event(std::move(on_event)),
      m_headers(request_headers(m_request), &curl_slist_free_all),
      m_agent(std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version),
      m_origin(origin_of(m_request.url.c_str())), m_curl(curl_easy_init(), &curl_easy_cleanup) {
    CURL* h = m_curl.get();
    if (h == nullptr) {
        return;
    }
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_error);
    curl_easy_setopt(h, CURLOPT_URL, m_request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    switch (m_request.method) {
    case HttpMethod::post:
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, m_request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(m_request.body.size()));
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
        break;
    case HttpMethod::get:
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        break;
    case HttpMethod::del:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, m_agent.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds_until(m_request.deadline));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Transfer::on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
}

bool Transfer::sent() const {
    long size = 0;
    return m_curl && curl_easy_getinfo(m_curl.get(), CURLINFO_REQUEST_SIZE, &size) == CURLE_OK &&
           size > 0;
}

std::optional<std::string> Transfer::last_event_id() const {
    return m_stream ? m_stream->last_id() : std::nullopt;
}

std::optional<std::uint64_t> Transfer::retry() const {
    return m_stream ? m_stream->retry() : std::nullopt;
}

Verdict Transfer::finish(CURLcode code, std::uint64_t timeout) {
    Exchange& ex = m_exchange;
    ex.code = code;
    ex.sent = sent();
    ex.detail = m_error;
    // libcurl's own time-out is the request's deadline; one before it (the 30 s for connecting)
    // keeps libcurl's words.
    ex.deadline_passed = Clock::now() + std::chrono::milliseconds(100) >= m_request.deadline;
    if (m_stream && code == CURLE_OK && !ex.answered) {
        m_stream->finish();
    }
    // libcurl 7.x ends a reply whose head holds a line past its limit (100 KiB) as "Out of
    // memory", without a word in the error buffer, which would send the user looking in the wrong
    // place. Only that case is told apart: the request went out and the reply's head was under
    // way. (Newer libcurl versions say it in their own words, which stand.)
    ex.head_too_long =
        code == CURLE_OUT_OF_MEMORY && m_error[0] == '\0' && !ex.head_done && ex.sent;
    return judge_exchange(m_request.url, std::move(ex), timeout);
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->header(std::string_view(data, size * count));
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* user) {
    return static_cast<Transfer*>(user)->body(std::string_view(data, size * count));
}

curl_socket_t Transfer::on_open_socket(void* user, curlsocktype /*purpose*/,
                                       curl_sockaddr* address) {
    auto& self = *static_cast<Transfer*>(user);
    // Where libcurl is about to go, as it reads it: the request's URL, or a redirection it
    // follows. Whatever the reply's head said, no connection leaves the request's origin.
    const char* url = nullptr;
    curl_easy_getinfo(self.m_curl.get(), CURLINFO_EFFECTIVE_URL, &url);
    if (url == nullptr || (url != self.m_request.url && origin_of(url) != self.m_origin)) {
        if (!self.m_exchange.elsewhere) {
            self.m_exchange.elsewhere = url != nullptr ? url : "";
        }
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

std::size_t Transfer::header(std::string_view line) {
    Exchange& ex = m_exchange;
    if (line.starts_with("HTTP/")) {
        ex = Exchange{};
        m_stream.reset();
        m_received = 0;
        m_declared_length.reset();
        m_encoded = false;
        // The status as libcurl read it off this line, and so as it acts on it (follows a
        // redirection, waits for a final reply): however oddly the line is spelled, there is one
        // reading of it.
        curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &ex.status);
        ex.interim = ex.status >= 100 && ex.status < 200;
        return line.size();
    }
    const std::string_view content = base::trim(line);
    if (content.empty()) {
        ex.head_done = !ex.interim;
        // A body declared past the limit is refused before a byte of it is read, and so is one
        // whose length cannot even be written in 64 bits.
        const bool followed = ex.redirect && ex.status >= 300 && ex.status < 400;
        // An event stream's length says nothing of its events' sizes, which the limit bounds.
        const bool stream = ex.status < 400 && is_event_stream(ex.content_type.value_or(""));
        if (ex.head_done && !followed && !stream && !m_encoded && m_declared_length &&
            is_all_digits(*m_declared_length) &&
            base::read_unsigned(*m_declared_length, k_max_body) == std::nullopt) {
            ex.over_limit = true;
            return 0;
        }
        // A good event stream, with someone to hear it, is read event by event as it arrives.
        if (ex.head_done && !followed && stream && m_on_event) {
            m_stream.emplace(m_on_event);
        }
        return line.size();
    }
    const auto colon = content.find(':');
    if (colon == std::string_view::npos) {
        return line.size();
    }
    const std::string_view name = content.substr(0, colon);
    const std::string_view value = base::trim(content.substr(colon + 1));
    if (base::iequals(name, "mcp-session-id") && !ex.session_id) {
        ex.session_id = std::string(value);
    } else if (base::iequals(name, "content-type") && !ex.content_type) {
        ex.content_type = base::repair_utf8(value);
    } else if (base::iequals(name, "content-length") && !m_declared_length) {
        m_declared_length = std::string(value);
    } else if (base::iequals(name, "content-encoding") && !value.empty() &&
               !base::iequals(value, "identity")) {
        m_encoded = true;
    } else if (base::iequals(name, "location")) {
        ex.redirect = true;
        if (ex.status >= 300 && ex.status < 400) {
            // A redirection may only go where the request went: the session id, the suite's
            // headers and the body would follow it anywhere else.
            const char* url = nullptr;
            curl_easy_getinfo(m_curl.get(), CURLINFO_EFFECTIVE_URL, &url);
            const std::string location(value);
            if (url != nullptr) {
                std::string target = resolve(url, location.c_str());
                if (origin_of(target.c_str()) != m_origin) {
                    ex.elsewhere = std::move(target);
                    return 0;
                }
            }
        }
    }
    return line.size();
}

std::size_t Transfer::body(std::string_view piece) {
    Exchange& ex = m_exchange;
    if (ex.answered) {
        return piece.size();
    }
    if (m_stream) {
        // The stream keeps only what its current event needs; the limit bounds one event.
        m_stream->feed(piece);
        if (!ex.answered && m_stream->held() > k_max_body) {
            ex.over_limit = true;
            return 0;
        }
        return piece.size();
    }
    if (m_received + piece.size() > k_max_body) {
        // Stops the transfer here, so a compressed bomb is never inflated past the limit.
        ex.over_limit = true;
        return 0;
    }
    if (ex.body.size() + piece.size() > ex.body.capacity() &&
        ex.body.size() + piece.size() >= k_large_body) {
        // A large body is given room for the largest at once: address space only (pages are
        // touched as bytes arrive), no copies of growing step by step, and room after it for the
        // JSON reader, which then reads it where it stands.
        ex.body.reserve(k_max_body);
    }
    m_received += piece.size();
    ex.body.append(piece);
    return piece.size();
}

} // namespace selmo::suite
