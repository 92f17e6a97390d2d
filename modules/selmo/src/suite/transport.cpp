#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "base/bytes.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "suite/client.hpp"
#include "suite/event_stream.hpp"
#include "suite/exchange.hpp"

namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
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

// One exchange under way: what it has seen of the reply and, for a watched call, the stream
// read as it arrives.
struct Transfer {
    Exchange ex;
    CallWatch* watch = nullptr;
    std::optional<EventStream> live;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    auto& ex = transfer.ex;
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        ex = Exchange{};
        transfer.live.reset();
        // "HTTP/1.1 100 Continue": the status is the word after the version.
        const auto space = line.find(' ');
        ex.interim = space != std::string_view::npos && line.substr(space + 1).starts_with('1');
        return line.size();
    }
    const std::string_view content = trim(line);
    if (content.empty()) {
        ex.head_done = !ex.interim;
        return line.size();
    }
    const auto colon = content.find(':');
    if (colon == std::string_view::npos) {
        return line.size();
    }
    const std::string_view name = content.substr(0, colon);
    const std::string_view value = trim(content.substr(colon + 1));
    if (iequals(name, "mcp-session-id") && !ex.session_id) {
        ex.session_id = repair_utf8(value);
    } else if (iequals(name, "content-type") && !ex.content_type) {
        ex.content_type = repair_utf8(value);
    } else if (iequals(name, "location")) {
        ex.redirect = true;
    }
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    auto& ex = transfer.ex;
    const std::size_t length = size * count;
    if (ex.body.size() + length > k_max_body) {
        // Stops the transfer here, so a compressed bomb is never inflated past the limit.
        ex.over_limit = true;
        return 0;
    }
    if (ex.body.size() + length > ex.body.capacity() && ex.body.size() >= k_huge_buffer) {
        // Reserving the limit takes address space only (pages are touched as bytes arrive) and
        // spares a large body the copies of growing step by step; the padding lets the JSON
        // reader read it in place.
        ex.body.reserve(k_max_body + k_json_padding);
        advise_huge_pages(ex.body.data() + ex.body.size(), ex.body.capacity() - ex.body.size());
    }
    ex.body.append(data, length);
    if (transfer.watch != nullptr && is_event_stream(ex.content_type.value_or(""))) {
        if (!transfer.live) {
            transfer.live.emplace(
                [watch = transfer.watch](Json&& message) { watch->on_message(message); });
        }
        transfer.live->feed(std::string_view(data, length));
    }
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    static_cast<Transfer*>(user)->watch->on_tick();
    return 0;
}

HeaderList request_headers(const Client& client) {
    HeaderList list(nullptr, &curl_slist_free_all);
    const auto add = [&](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
            list.release();
            list.reset(grown);
        }
    };
    add("Content-Type: application/json");
    add("Accept: application/json, text/event-stream");
    if (client.session_id) {
        // "Name;" is libcurl's way to send a header whose value is empty.
        add(client.session_id->empty() ? "Mcp-Session-Id;"
                                       : "Mcp-Session-Id: " + *client.session_id);
    }
    for (const auto& [name, value] : client.suite.headers) {
        add(name + ": " + value);
    }
    add("accept-encoding: gzip");
    // An empty entry stops libcurl from adding "Expect: 100-continue" to large bodies.
    add("Expect:");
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

// Everything one POST needs that must outlive the transfer.
struct Post {
    std::string body;
    HeaderList headers{nullptr, &curl_slist_free_all};
    std::string agent;
    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer;
};

// A handle that posts `post.body` to `url` with the client's time-out, libcurl's callbacks
// writing into `post.transfer`. Null when libcurl cannot make one.
CurlHandle set_up(const Client& client, Post& post) {
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    CURL* h = curl.get();
    if (h == nullptr) {
        return curl;
    }
    // libcurl keeps no more than INT_MAX milliseconds.
    const long seconds = static_cast<long>(std::min<std::uint64_t>(client.timeout, INT_MAX / 1000));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, post.error);
    curl_easy_setopt(h, CURLOPT_URL, client.suite.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, post.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, post.headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, post.agent.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, seconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &post.transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &post.transfer);
    if (post.transfer.watch != nullptr) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &post.transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    return curl;
}

// Runs the exchange to its end and gives what it left.
Exchange transfer(CURL* h, Post& post) {
    const CURLcode code = curl_easy_perform(h);
    Exchange& ex = post.transfer.ex;
    ex.code = code;
    ex.detail = post.error;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &ex.status);
    return std::move(ex);
}

} // namespace

std::expected<Reply, std::string> Client::post(const Json& message, CallWatch* watch) {
    if (!has_scheme(suite.url)) {
        return std::unexpected(suite.url + ": " + curl_easy_strerror(CURLE_URL_MALFORMAT) +
                               ": no scheme such as http:// before the host");
    }
    if (timeout == 0) {
        // libcurl reads 0 as "no limit"; every wait here is bounded, so nothing is sent.
        return std::unexpected(suite.url + ": " + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) +
                               ": time-out of 0 seconds");
    }
    if (const auto& ready = curl_ready(); !ready) {
        return std::unexpected(suite.url + ": " + ready.error());
    }
    Post post{.body = to_text(message),
              .headers = request_headers(*this),
              .agent = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version,
              .transfer = Transfer{.watch = watch}};
    const CurlHandle curl = set_up(*this, post);
    if (!curl) {
        return std::unexpected(suite.url + ": " + curl_easy_strerror(CURLE_FAILED_INIT));
    }
    Verdict verdict = judge(suite.url, transfer(curl.get(), post));
    if (verdict.session_id) {
        session_id = std::move(verdict.session_id);
    }
    return std::move(verdict.reply);
}
