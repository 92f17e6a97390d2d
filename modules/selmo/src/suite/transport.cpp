#include "suite/transport.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "suite/interrupt.hpp"
#include "suite/transfer.hpp"

namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// libcurl's set-up for the whole process, done once. Fails with libcurl's description.
const std::expected<void, std::string>& curl_ready() {
    static const auto ready = []() -> std::expected<void, std::string> {
        if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
            return std::unexpected(std::string(curl_easy_strerror(code)) +
                                   ": the HTTP client could not be set up");
        }
        return {};
    }();
    return ready;
}

HeaderList request_headers(const Client& client, bool post) {
    HeaderList list(nullptr, &curl_slist_free_all);
    const auto add = [&](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
            list.release();
            list.reset(grown);
        }
    };
    if (post) {
        add("Content-Type: application/json");
        add("Accept: application/json, text/event-stream");
    } else {
        // An empty entry keeps libcurl's own "Accept: */*" off the request.
        add("Accept:");
    }
    if (client.session_id) {
        // "Name;" is libcurl's way to send a header whose value is empty.
        add(client.session_id->empty() ? "Mcp-Session-Id;"
                                       : "Mcp-Session-Id: " + *client.session_id);
    }
    for (const auto& [name, value] : client.suite.headers) {
        add(name + ": " + value);
    }
    if (post) {
        add("accept-encoding: gzip");
        // An empty entry stops libcurl from adding "Expect: 100-continue" to large bodies.
        add("Expect:");
    }
    return list;
}

// libcurl would guess "http://" for a URL without a scheme ("127.0.0.1:9476/mcp"); such a URL
// is refused instead, like any other bad URL.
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

// Everything one exchange needs that must outlive the transfer.
struct Wire {
    const HttpCall& call;
    HeaderList headers{nullptr, &curl_slist_free_all};
    std::string agent;
    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer;
};

// A handle for the exchange, libcurl's callbacks writing into `wire.transfer`. Null when libcurl
// cannot make one.
CurlHandle set_up(const Client& client, Wire& wire, std::chrono::milliseconds limit) {
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    CURL* h = curl.get();
    if (h == nullptr) {
        return curl;
    }
    const long ms = static_cast<long>(std::min<std::int64_t>(limit.count(), INT_MAX));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, wire.error);
    curl_easy_setopt(h, CURLOPT_URL, client.suite.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (wire.call.body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, wire.call.body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(wire.call.body->size()));
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, wire.headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, wire.agent.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &wire.transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &wire.transfer);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &wire.transfer);
    wire.transfer.handle = h;
    return curl;
}

// Runs the exchange until it ends, its answer has come, or an interrupt arrives; wakes at
// least every tenth of a second for a watch.
void run(CURL* h, Transfer& transfer) {
    Exchange& ex = transfer.ex;
    MultiHandle multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
        ex.code = CURLE_OUT_OF_MEMORY;
        return;
    }
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            ex.code = CURLE_SEND_ERROR;
            break;
        }
        if (ex.answer) {
            break;
        }
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) {
                    ex.code = message->data.result;
                }
            }
            break;
        }
        if (interrupt_pending()) {
            ex.interrupted = true;
            break;
        }
        if (transfer.watch != nullptr) {
            transfer.watch->on_tick();
        }
        curl_waitfd wake{.fd = interrupt_fd(), .events = CURL_WAIT_POLLIN, .revents = 0};
        curl_multi_poll(multi.get(), &wake, wake.fd >= 0 ? 1 : 0,
                        transfer.watch != nullptr ? 100 : 1000, nullptr);
    }
    if (ex.status == 0) {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &ex.status);
    }
    curl_multi_remove_handle(multi.get(), h);
}

// libcurl 7.x ends a reply whose head holds a line past its limit (100 KiB) as "Out of memory",
// without a word in the error buffer, which would send the user looking in the wrong place. Only
// that case is told apart: the request went out and the reply's head was under way. (Newer
// libcurl versions say it in their own words, which stand.)
bool head_too_long(CURL* h, const Exchange& ex, const char* error) {
    long sent = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent);
    return ex.code == CURLE_OUT_OF_MEMORY && error[0] == '\0' && !ex.head_done && sent > 0;
}

Verdict refused(std::string message) {
    return Verdict{std::unexpected(std::move(message)), std::nullopt, 0};
}

} // namespace

Verdict exchange(Client& client, const HttpCall& call) {
    const std::string& url = client.suite.url;
    if (interrupt_pending()) {
        return refused("cancelled");
    }
    if (!has_scheme(url)) {
        return refused(url + ": " + curl_easy_strerror(CURLE_URL_MALFORMAT) +
                       ": no scheme such as http:// before the host");
    }
    // libcurl keeps no more than INT_MAX milliseconds.
    const auto seconds =
        static_cast<std::int64_t>(std::min<std::uint64_t>(client.timeout, INT_MAX / 1000));
    std::chrono::milliseconds limit = call.limit.value_or(std::chrono::seconds(seconds));
    if (limit.count() == 0) {
        // libcurl reads 0 as "no limit"; every wait here is bounded, so nothing is sent.
        return refused(url + ": " + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) +
                       ": time-out of 0 seconds");
    }
    if (client.deadline && !call.limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *client.deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return refused(url + ": " + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) +
                           ": the time for the whole listing ran out");
        }
        limit = std::min(limit, left);
    }
    if (const auto& ready = curl_ready(); !ready) {
        return refused(url + ": " + ready.error());
    }
    Wire wire{.call = call,
              .headers = request_headers(client, call.body.has_value()),
              .agent = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version,
              .transfer = Transfer{.origin = origin_of(url.c_str()),
                                   .url = url,
                                   .answer_id = call.answer_id,
                                   .watch = call.watch}};
    const CurlHandle curl = set_up(client, wire, limit);
    if (!curl) {
        return refused(url + ": " + curl_easy_strerror(CURLE_FAILED_INIT));
    }
    run(curl.get(), wire.transfer);
    Exchange& ex = wire.transfer.ex;
    ex.head_too_long = head_too_long(curl.get(), ex, wire.error);
    if (auto& stream = wire.transfer.stream;
        stream && !ex.answer && !ex.interrupted && ex.code == CURLE_OK) {
        stream->finish();
    }
    ex.detail = wire.error;
    Verdict verdict = judge(url, std::move(ex));
    if (verdict.session_id) {
        client.session_id = std::move(verdict.session_id);
    }
    return verdict;
}

std::expected<Reply, std::string> Client::post(const Json& message, CallWatch* watch) {
    std::optional<std::int64_t> id;
    if (const auto found = message.find("id");
        found != message.end() && message.contains("method") && found->is_number_integer()) {
        id = found->get<std::int64_t>();
    }
    return exchange(*this, HttpCall{.body = to_text(message), .answer_id = id, .watch = watch})
        .reply;
}
