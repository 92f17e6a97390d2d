#include "suite/transport.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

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

HeaderList request_headers(const Client& client, const HttpCall& call) {
    const HttpMethod method = call.method;
    const bool post = method == HttpMethod::post;
    const bool get = method == HttpMethod::get;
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
    } else if (get) {
        add("Accept: text/event-stream");
    } else {
        // An empty entry keeps libcurl's own "Accept: */*" off the request.
        add("Accept:");
    }
    if (const auto& session = client.session_id()) {
        // "Name;" is libcurl's way to send a header whose value is empty.
        add(session->empty() ? "Mcp-Session-Id;" : "Mcp-Session-Id: " + *session);
    }
    if (call.last_event_id) {
        add("Last-Event-ID: " + *call.last_event_id);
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

Wire wire_for(const Client& client, const HttpCall& call) {
    return Wire{.call = call,
                .headers = request_headers(client, call),
                .agent = std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version,
                .transfer = Transfer{.origin = origin_of(client.suite.url.c_str()),
                                     .url = client.suite.url,
                                     .answer_id = call.answer_id,
                                     .watch = call.watch}};
}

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
    switch (wire.call.method) {
    case HttpMethod::post:
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, wire.call.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(wire.call.body.size()));
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
        break;
    case HttpMethod::get:
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        break;
    case HttpMethod::del:
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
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

// A request made beside an exchange, on its multi handle: a response the application is owed,
// or the standalone event stream. Its outcome is not looked at.
struct Side {
    Side(const Client& client, HttpCall side_call, std::chrono::milliseconds limit)
        : call(std::move(side_call)), wire(wire_for(client, call)),
          curl(set_up(client, wire, limit)) {}

    HttpCall call;
    Wire wire;
    CurlHandle curl;
};

// A hostile application cannot make the client open connections without end.
constexpr std::size_t k_max_sides = 8;
// How long a response the application is owed may take.
constexpr std::chrono::seconds k_response_limit{2};
// How long a call runs before the standalone stream is opened beside it.
constexpr std::chrono::seconds k_listen_after{1};

// The requests going on beside one exchange.
class Sides {
  public:
    Sides(const Client& client, CURLM* multi) : m_client(client), m_multi(multi) {}
    ~Sides() {
        for (auto& side : m_sides) {
            curl_multi_remove_handle(m_multi, side->curl.get());
        }
    }
    Sides(const Sides&) = delete;
    Sides& operator=(const Sides&) = delete;

    // Starts a request beside the exchange, unless too many are under way.
    void start(HttpCall call, std::chrono::milliseconds limit) {
        if (m_sides.size() >= k_max_sides) {
            return;
        }
        auto side = std::make_unique<Side>(m_client, std::move(call), limit);
        if (side->curl && curl_multi_add_handle(m_multi, side->curl.get()) == CURLM_OK) {
            m_sides.push_back(std::move(side));
        }
    }

    // Sends the responses owed to the requests `transfer` and the side requests have read.
    void answer(Transfer& transfer) {
        owed(transfer);
        for (std::size_t i = 0; i < m_sides.size(); ++i) {
            owed(m_sides[i]->wire.transfer);
        }
    }

    // Drops the side request `h`, which has ended.
    void finished(CURL* h) {
        const auto found = std::ranges::find_if(
            m_sides, [h](const std::unique_ptr<Side>& side) { return side->curl.get() == h; });
        if (found != m_sides.end()) {
            curl_multi_remove_handle(m_multi, h);
            m_sides.erase(found);
        }
    }

    // Once the exchange has ended: the standalone stream is dropped, and the responses still
    // owed (to requests that came with the answer, say) get their short time to go out.
    void settle(Transfer& transfer) {
        std::erase_if(m_sides, [this](const std::unique_ptr<Side>& side) {
            if (side->call.method != HttpMethod::get) {
                return false;
            }
            curl_multi_remove_handle(m_multi, side->curl.get());
            return true;
        });
        answer(transfer);
        const auto until = std::chrono::steady_clock::now() + k_response_limit;
        while (!m_sides.empty() && !interrupt_pending() &&
               std::chrono::steady_clock::now() < until) {
            int running = 0;
            if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
                return;
            }
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg == CURLMSG_DONE) {
                    finished(message->easy_handle);
                }
            }
            curl_waitfd wake{.fd = interrupt_fd(), .events = CURL_WAIT_POLLIN, .revents = 0};
            curl_multi_poll(m_multi, &wake, wake.fd >= 0 ? 1 : 0, 100, nullptr);
        }
    }

  private:
    void owed(Transfer& transfer) {
        std::vector<std::string> responses = std::move(transfer.outbox);
        transfer.outbox.clear();
        for (auto& response : responses) {
            start(HttpCall{.method = HttpMethod::post, .body = std::move(response)},
                  k_response_limit);
        }
    }

    const Client& m_client;
    CURLM* m_multi;
    std::vector<std::unique_ptr<Side>> m_sides;
};

// Runs the exchange until it ends, its answer has come, or an interrupt arrives; wakes at
// least every tenth of a second for a watch. The requests beside it end with it.
void run(const Client& client, CURL* h, Wire& wire, std::chrono::milliseconds limit) {
    Transfer& transfer = wire.transfer;
    Exchange& ex = transfer.ex;
    MultiHandle multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
        ex.code = CURLE_OUT_OF_MEMORY;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    bool listened = !wire.call.listen;
    {
        Sides sides(client, multi.get());
        bool done = false;
        while (!done) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                ex.code = CURLE_SEND_ERROR;
                break;
            }
            if (ex.answer) {
                // The answer ends the exchange; the connection is not read further.
                curl_multi_remove_handle(multi.get(), h);
                done = true;
                break;
            }
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                if (message->easy_handle == h) {
                    ex.code = message->data.result;
                    done = true;
                } else {
                    sides.finished(message->easy_handle);
                }
            }
            if (done) {
                break;
            }
            if (interrupt_pending()) {
                ex.interrupted = true;
                break;
            }
            sides.answer(transfer);
            const auto now = std::chrono::steady_clock::now();
            if (!listened && now - start >= k_listen_after) {
                listened = true;
                const auto rest =
                    std::chrono::duration_cast<std::chrono::milliseconds>(limit - (now - start));
                if (rest.count() > 0) {
                    sides.start(HttpCall{.method = HttpMethod::get}, rest);
                }
            }
            if (transfer.watch != nullptr) {
                transfer.watch->on_tick();
            }
            curl_waitfd wake{.fd = interrupt_fd(), .events = CURL_WAIT_POLLIN, .revents = 0};
            curl_multi_poll(multi.get(), &wake, wake.fd >= 0 ? 1 : 0,
                            transfer.watch != nullptr || !listened ? 100 : 1000, nullptr);
        }
        if (done) {
            sides.settle(transfer);
        }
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

// One HTTP exchange made and judged, and what its event stream left for a resumption.
struct Attempt {
    Verdict verdict;
    // The event stream ended (or broke off) before the answer, and may be resumed.
    bool dropped = false;
    std::optional<std::string> last_id;
    std::optional<std::uint64_t> retry;
};

Attempt attempt(const Client& client, const HttpCall& call, std::chrono::milliseconds limit) {
    const std::string& url = client.suite.url;
    Wire wire = wire_for(client, call);
    const CurlHandle curl = set_up(client, wire, limit);
    if (!curl) {
        return {.verdict = refused(url + ": " + curl_easy_strerror(CURLE_FAILED_INIT))};
    }
    run(client, curl.get(), wire, limit);
    Exchange& ex = wire.transfer.ex;
    ex.head_too_long = head_too_long(curl.get(), ex, wire.error);
    Attempt out{.verdict = {}};
    if (auto& stream = wire.transfer.stream; stream && !ex.answer && !ex.interrupted) {
        const auto code = static_cast<CURLcode>(ex.code);
        if (code == CURLE_OK) {
            stream->finish();
        }
        // A stream that ends, or whose connection breaks, before the answer was dropped; one
        // cut short by the time-out or the size limit was not.
        out.dropped = call.answer_id && !ex.over_limit &&
                      (code == CURLE_OK || code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
                       code == CURLE_GOT_NOTHING);
        out.last_id = stream->last_id();
        out.retry = stream->retry();
    }
    ex.detail = wire.error;
    out.verdict = judge(url, std::move(ex));
    return out;
}

// A resumption is tried this many times in a row without a new event.
constexpr int k_resume_tries = 5;
// The wait before a resumption when the stream named none, and the most a stream may ask for.
constexpr std::chrono::milliseconds k_resume_wait{500};
constexpr std::chrono::milliseconds k_longest_resume_wait{10000};

// Waits `wait` (no further than `end`), telling `watch` of the time passing. False when an
// interrupt came.
bool pause(std::chrono::milliseconds wait, std::chrono::steady_clock::time_point end,
           CallWatch* watch) {
    const auto until = std::min(end, std::chrono::steady_clock::now() + wait);
    for (;;) {
        if (interrupt_pending()) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        if (watch != nullptr) {
            watch->on_tick();
        }
        pollfd wake{.fd = interrupt_fd(), .events = POLLIN, .revents = 0};
        ::poll(&wake, wake.fd >= 0 ? 1 : 0,
               static_cast<int>(std::min<std::int64_t>(left.count(), 100)));
    }
}

// An event id that can go back in a header: printable ASCII, of a sensible length.
bool fits_header(std::string_view id) {
    return !id.empty() && id.size() <= 1024 &&
           std::ranges::all_of(id, [](char c) { return c >= 0x20 && c <= 0x7E; });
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
    if (call.deadline && !call.limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *call.deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return refused(url + ": " + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) +
                           ": the time for the whole listing ran out");
        }
        limit = std::min(limit, left);
    }
    if (const auto& ready = curl_ready(); !ready) {
        return refused(url + ": " + ready.error());
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto adopt = [&client](Attempt&& made) {
        if (made.verdict.session_id) {
            client.m_session_id = std::move(made.verdict.session_id);
        }
        return std::move(made);
    };
    Attempt first = adopt(attempt(client, call, limit));
    Attempt* last = &first;
    Attempt again;
    std::optional<std::string> last_id = first.last_id;
    std::optional<std::uint64_t> retry = first.retry;
    for (int tries = 0; last->dropped && last_id && fits_header(*last_id) && tries < k_resume_tries;
         ++tries) {
        const auto wait = retry ? std::min(std::chrono::milliseconds(*retry), k_longest_resume_wait)
                                : k_resume_wait;
        if (!pause(wait, end, call.watch)) {
            return refused("cancelled");
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            Verdict out = refused(url + ": " + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) +
                                  ": the time-out ran out while the reply was resumed");
            out.timed_out = true;
            return out;
        }
        const HttpCall resume{.method = HttpMethod::get,
                              .answer_id = call.answer_id,
                              .watch = call.watch,
                              .last_event_id = last_id};
        Attempt next = adopt(attempt(client, resume, left));
        if (next.verdict.reply || next.verdict.timed_out ||
            next.verdict.reply.error() == "cancelled") {
            again = std::move(next);
            last = &again;
            if (again.last_id && again.last_id != last_id) {
                // The stream went on: the count of tries starts again.
                last_id = again.last_id;
                tries = -1;
            }
            retry = again.retry ? again.retry : retry;
            continue;
        }
        if (next.verdict.status == 405) {
            break;
        }
    }
    return std::move(last->verdict);
}
