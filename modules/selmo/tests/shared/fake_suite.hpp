#pragma once

#include "selmo_names.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "timing.hpp"

// One HTTP request as it arrived.
struct Request {
    int connection = 0;            // which connection carried it, counted from 1
    std::string request_line;      // "POST /mcp HTTP/1.1"
    std::vector<std::string> head; // the header lines in order, as sent, without CRLF
    std::string body;
    std::chrono::steady_clock::time_point arrived; // when it had been read whole

    // The first value of header `name` (any letter case), trimmed; empty when absent.
    std::string header(std::string_view name) const;
    // The body as JSON; null when it is not JSON.
    Json json() const;
    // The JSON-RPC method of the body, or "" for a non-JSON body.
    std::string method() const;
};

// What the server does with one request: send each step's bytes after its pause, then close
// the connection (or, with `hang`, keep it open until the client goes away; with `reset`, abort
// it so that the client sees a connection reset instead of an orderly end).
struct Step {
    std::string bytes;
    std::chrono::milliseconds pause{0};
    // Runs before the pause: a step may wait for what the server has seen by then.
    std::function<void()> before;
    // Then, before the pause, waits until the client has read every byte sent before this step:
    // the pause is then one the client sees, however slowly it reads.
    bool after_read = false;
};
struct Script {
    std::vector<Step> steps;
    bool hang = false;
    bool reset = false;
};

using Handler = std::function<Script(const Request&)>;

// How the server puts each reply's bytes on the wire. Networks and proxies cut a reply anywhere
// and hold its end back; a client must read the same messages from the same bytes however they
// come.
enum class Delivery {
    // Each step's bytes in one send, once its pause is over.
    whole,
    // In pieces, each its own send after a short pause: a step of up to 1 KiB byte by byte, a
    // larger one in pieces of 1 to 64 bytes drawn from a generator seeded by the step's size.
    split,
    // The end of each reply comes 120 ms after the client has read the rest of it: its chunked
    // terminator, or else the close of a reply that ends at the close (no Content-Length, not
    // chunked), or else its last byte.
    late_end,
};
inline constexpr Delivery k_deliveries[] = {Delivery::whole, Delivery::split, Delivery::late_end};
// "whole", "split" or "late end".
std::string_view delivery_name(Delivery delivery);

// A loopback HTTP server on 127.0.0.1 (or another loopback address, `host`) and a free port
// that records every request and answers each through `handler`. Each connection is served on
// its own thread, every reply delivered as `delivery` says. When `host` cannot be bound here,
// port() is 0 and nothing is served.
class FakeSuite {
  public:
    explicit FakeSuite(Handler handler, std::string host = "127.0.0.1",
                       Delivery delivery = Delivery::whole);
    FakeSuite(Handler handler, Delivery delivery)
        : FakeSuite(std::move(handler), "127.0.0.1", delivery) {}
    ~FakeSuite();
    FakeSuite(const FakeSuite&) = delete;
    FakeSuite& operator=(const FakeSuite&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:{port}/mcp"
    std::string url() const;
    std::vector<Request> requests() const;
    // Requests whose JSON-RPC method is `method`.
    std::vector<Request> requests(std::string_view method) const;
    // Every connection made so far, those still waiting to be accepted included: once a
    // client's request or run has ended, each connection it opened is counted. A check that
    // nothing connected asserts this after the run, never after a sleep.
    int connections() const;
    // Waits until `seen` holds of the requests received so far, or `limit` has passed; returns
    // whether it holds. Tests synchronise on this, never on a sleep.
    bool wait_until(const std::function<bool(const std::vector<Request>&)>& seen,
                    std::chrono::milliseconds limit = k_hang_limit) const;
    // Waits until `count` requests with JSON-RPC method `method` have arrived.
    bool wait_for(std::string_view method, std::size_t count = 1,
                  std::chrono::milliseconds limit = k_hang_limit) const;

  private:
    void accept_loop();
    void serve(int fd, int number);

    Handler m_handler;
    std::string m_host;
    Delivery m_delivery;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    // Held while a connection is accepted and counted; m_accepted is told after each.
    mutable std::mutex m_accepting;
    mutable std::condition_variable m_accepted;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<Request> m_requests;
    std::vector<int> m_open;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

// `requests` without the GETs: every call opens the standalone stream beside it, whose requests
// the tests of that stream look at on their own.
std::vector<Request> without_gets(std::vector<Request> requests);

// The head of a reply that announces `length` body bytes; the caller sends what it likes after it
// (all of them, fewer, none). `extra` lines ("Name: value") come before Content-Length.
std::string head(int status, std::size_t length, const std::vector<std::string>& extra = {});
// A whole reply in chunked transfer encoding, as servers send event streams: `body` in one chunk,
// then the terminating chunk. `extra` lines ("Name: value") follow the content type.
std::string chunked_reply(int status, std::string_view content_type, std::string_view body,
                          const std::vector<std::string>& extra = {});
// A whole reply framed by Content-Length. `extra` lines ("Name: value") follow the content type,
// which is left out when empty.
std::string http_reply(int status, std::string_view content_type, std::string_view body,
                       const std::vector<std::string>& extra = {});
// An event-stream body: "event: message\ndata: {json}\n\n" per message.
std::string sse_body(const std::vector<Json>& messages);
// `data` compressed as a gzip stream, for replies sent with gzip content encoding.
std::string gzip(std::string_view data);
// One step that sends `raw` at once.
Script send(std::string raw);
// A closed port on 127.0.0.1: nothing listens there.
int closed_port();
// The URL of a closed port.
std::string closed_url();

// A well-behaved MCP application. It answers initialize with a session id, the initialized
// notification with 202, tools/list with `tools`, tools/call with `on_call`'s result (by
// default a text "ok" and structured content {"path": "/out/{tool}.bin"}), and the DELETE that
// ends a session with 200; with `event_stream`, each answer is the one event of an event stream,
// chunked as servers send them unless `stream_end` says otherwise. It offers no standalone
// stream: a GET gets 405.
struct McpApp {
    // How an event-stream reply says where it ends.
    enum class StreamEnd { chunked, close, length };

    std::vector<std::string> tools;
    std::function<Json(const std::string& tool, const Json& arguments)> on_call;
    bool event_stream = false;
    std::string session = "sess-1"; // none is given when empty
    StreamEnd stream_end = StreamEnd::chunked;

    Handler handler() const;
    // The JSON-RPC success envelope for `id`.
    static Json answer(const Json& id, Json result);
    // A tool result with one text item and, unless null, structured content.
    static Json tool_result(std::string_view text, Json structured = nullptr,
                            bool is_error = false);
    // A progress notification for the call of request 2: `done` of `total`, with `note`.
    static Json progress(int done, int total, std::string_view note);
};

// Sets (or, with nullopt, removes) one environment variable for the life of the object and
// puts the previous state back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_saved;
};
