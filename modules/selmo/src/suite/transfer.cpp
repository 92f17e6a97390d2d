#include "suite/transfer.hpp"

#include <algorithm>
#include <sys/socket.h>

#include "base/interrupt.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "suite/limits.hpp"
#include "suite/request_head.hpp"
#include "suite/transfer_trace.hpp"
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

// libcurl's reading of header `name` in the last reply's head: its first value, or nullopt.
std::optional<std::string> header_value(CURL* handle, const char* name) {
    curl_header* found = nullptr;
    if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK) {
        return std::nullopt;
    }
    return std::string(base::trim(found->value));
}

// True when the reply's head declares a body past the limit, as libcurl read its length. A length
// libcurl cannot hold in 64 bits, which it then takes for no length at all, is past the limit
// too: that one reading is the program's own. An encoded body's declared length says nothing of
// its size once decoded, which the count of its decoded bytes bounds instead.
bool declared_past_limit(CURL* handle) {
    if (const auto encoding = header_value(handle, "Content-Encoding");
        encoding && !encoding->empty() && !base::iequals(*encoding, "identity")) {
        return false;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
        return static_cast<std::uint64_t>(length) > k_max_body;
    }
    const auto declared = header_value(handle, "Content-Length");
    return declared && !declared->empty() && !base::read_unsigned(*declared, k_max_body);
}

} // namespace

std::optional<Failure> refusal(const HttpRequest& request, std::uint64_t timeout) {
    using Kind = Failure::Kind;
    const std::string& url = request.url;
    if (base::interrupt_pending()) {
        return Failure{Kind::interrupted, "cancelled"};
    }
    if (!has_scheme(url)) {
        return Failure{Kind::unreachable, url + ": " + curl_easy_strerror(CURLE_URL_MALFORMAT) +
                                              ": no scheme such as http:// before the host"};
    }
    // libcurl reads a time-out of 0 as none; every wait here is bounded, so nothing is sent.
    if (timeout == 0 || Clock::now() >= request.deadline) {
        return Failure{Kind::timed_out, url + ": " + timeout_detail(timeout)};
    }
    if (!curl_ready()) {
        return Failure{Kind::unreachable, url + ": " + curl_easy_strerror(CURLE_FAILED_INIT) +
                                              ": the HTTP client could not be set up"};
    }
    return std::nullopt;
}

Transfer::Transfer(HttpRequest request, TransferEars ears)
    : m_request(std::move(request)), m_ears(std::move(ears)),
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
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(k_connect_limit.count()));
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
    m_trace.start(h, m_request.method == HttpMethod::post ? m_request.body.size() : 0);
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

std::expected<Reply, Failure> Transfer::finish(CURLcode code, std::uint64_t timeout) {
    Exchange& ex = m_exchange;
    ex.code = code;
    ex.sent = sent();
    ex.detail = m_error;
    // libcurl's own time-out is the request's deadline; one before it (the 30 s for connecting)
    // keeps libcurl's words.
    ex.deadline_passed = Clock::now() + k_deadline_slack >= m_request.deadline;
    if (m_stream && code == CURLE_OK && !ex.answered) {
        m_stream->finish();
    }
    m_trace.body(ex.body);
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
        // The status as libcurl read it off this line, and so as it acts on it (follows a
        // redirection, waits for a final reply): however oddly the line is spelled, there is one
        // reading of it.
        curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &ex.status);
        ex.interim = ex.status >= 100 && ex.status < 200;
        return line.size();
    }
    const std::string_view content = base::trim(line);
    // The head is looked at once it is whole, its fields as libcurl read them; but for the
    // session id, which libcurl does not act on and whose value it cuts at a bare CR: that would
    // turn a malformed id into another one, which is taken here as it came, to be refused.
    if (content.empty()) {
        return head_ended() ? line.size() : 0;
    }
    constexpr std::string_view k_session = "mcp-session-id:";
    if (!ex.session_id && content.size() >= k_session.size() &&
        base::iequals(content.substr(0, k_session.size()), k_session)) {
        ex.session_id = std::string(base::trim(content.substr(k_session.size())));
    }
    return line.size();
}

// What the head says is read as libcurl read it: the status and the declared length from
// CURLINFO, the content type, the encoding and the location from libcurl's store of the head
// (curl_easy_header); the session id as the header function took it.
// False when the exchange must end here.
bool Transfer::head_ended() {
    Exchange& ex = m_exchange;
    CURL* const h = m_curl.get();
    ex.head_done = !ex.interim;
    if (!ex.head_done) {
        return true;
    }
    // The first Content-Type counts (CURLINFO_CONTENT_TYPE would give the last).
    if (const auto type = header_value(h, "Content-Type")) {
        ex.content_type = base::repair_utf8(*type);
    }
    if (const auto location = header_value(h, "Location");
        location && !location->empty() && is_redirection(ex.status)) {
        // libcurl follows it. A redirection may only go where the request went: the session id,
        // the suite's headers and the body would follow it anywhere else.
        ex.redirect = true;
        const char* url = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url);
        if (url != nullptr) {
            std::string target = resolve(url, location->c_str());
            if (origin_of(target.c_str()) != m_origin) {
                ex.elsewhere = std::move(target);
                return false;
            }
        }
        return true;
    }
    const bool good = ex.status < 400;
    // An event stream's length says nothing of its events' sizes, which the limit bounds.
    if (good && is_event_stream(ex.content_type.value_or("")) && m_ears.on_event) {
        m_stream.emplace(m_trace.heard(m_ears.on_event));
    } else if (declared_past_limit(h)) {
        // Refused before a byte of it is read.
        ex.over_limit = true;
        return false;
    }
    if (good) {
        if (ex.session_id && !is_session_id(*ex.session_id)) {
            return false;
        }
        if (ex.session_id && m_ears.on_session) {
            m_ears.on_session(*ex.session_id);
        }
    }
    return true;
}

std::size_t Transfer::body(std::string_view piece) {
    Exchange& ex = m_exchange;
    if (ex.answered) {
        return piece.size();
    }
    if (m_stream) {
        // The stream keeps only what its current event needs; the limit bounds one event's data.
        m_stream->feed(piece);
        if (!ex.answered && m_stream->past_limit()) {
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
