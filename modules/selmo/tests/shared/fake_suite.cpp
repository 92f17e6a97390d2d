// The loopback server behind every fake application: it reads each request whole, records it,
// and plays the handler's script back on the connection, delivered as the server was told
// (fake_delivery.cpp).

#include "selmo_names.hpp"

#include "fake_delivery.hpp"
#include "fake_suite.hpp"
#include "portable.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "base/text.hpp"

namespace {

// Reads one request from `fd` into `request`, using `buffer` for bytes already received.
bool read_request(int fd, std::string& buffer, Request& request, const std::atomic<bool>& stop) {
    // Polls in 50 ms steps, so `stop` is seen; appends what one recv returns. It is false on
    // end-of-file, on an error, or once stopping.
    const auto fill = [&]() {
        pollfd p{fd, POLLIN, 0};
        while (!stop) {
            const int ready = poll(&p, 1, 50);
            if (ready > 0) {
                char chunk[65536];
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0) {
                    return false;
                }
                buffer.append(chunk, static_cast<std::size_t>(got));
                return true;
            }
            if (ready < 0) {
                return false;
            }
        }
        return false;
    };
    std::size_t end;
    // The buffer may already hold bytes that followed the last request, so the search starts on
    // them before reading.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!fill()) {
            return false;
        }
    }
    std::string_view head(buffer.data(), end);
    const auto first = head.find("\r\n");
    // A head without CRLF gives npos here, so the whole head becomes the request line.
    request.request_line = std::string(head.substr(0, first));
    std::size_t length = 0;
    if (first != std::string_view::npos) {
        std::string_view rest = head.substr(first + 2);
        while (!rest.empty()) {
            const auto eol = rest.find("\r\n");
            const std::string_view line = rest.substr(0, eol);
            // Each header line is stored raw, name and value together.
            request.head.emplace_back(line);
            rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
        }
    }
    // With no header, the length stays 0; with "Content-Length: 12", reading goes on until the
    // buffer holds end + 4 + 12 bytes.
    const std::string declared = request.header("content-length");
    if (!declared.empty()) {
        length = std::stoul(declared);
    }
    const std::size_t body_start = end + 4;
    while (buffer.size() < body_start + length) {
        if (!fill()) {
            return false;
        }
    }
    request.body = buffer.substr(body_start, length);
    // Drops only this request's bytes; anything after it stays for the next call.
    buffer.erase(0, body_start + length);
    return true;
}

} // namespace

// Drops requests whose request line starts with "GET ".
std::vector<Request> without_gets(std::vector<Request> requests) {
    std::erase_if(requests,
                  [](const Request& request) { return request.request_line.starts_with("GET "); });
    return requests;
}

// The first header whose name matches, ignoring case, with its value trimmed; an absent header and
// an empty value both give "".
std::string Request::header(std::string_view name) const {
    for (const auto& line : head) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && iequals(std::string_view(line).substr(0, colon), name)) {
            return std::string(trim(std::string_view(line).substr(colon + 1)));
        }
    }
    return "";
}

Json Request::json() const {
    auto parsed = parse_json(body);
    // A body that does not parse gives JSON null.
    return parsed ? std::move(*parsed) : Json(nullptr);
}

// "" unless the body is an object with a string "method".
std::string Request::method() const {
    const Json message = json();
    if (message.is_object() && message.contains("method") && message["method"].is_string()) {
        return message["method"].get<std::string>();
    }
    return "";
}

FakeSuite::FakeSuite(Handler handler, std::string host, Delivery delivery)
    : m_handler(std::move(handler)), m_host(std::move(host)), m_delivery(delivery) {
    m_listen = portable::tcp_socket();
    const int on = 1;
    // SO_REUSEADDR lets a bound port be taken again while old connections to it linger; port 0
    // asks the kernel for a free one.
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    if (::inet_pton(AF_INET, m_host.c_str(), &addr.sin_addr) != 1 ||
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Not an address of this machine (macOS configures 127.0.0.1 only): port 0 says so.
        return;
    }
    ::listen(m_listen, 64);
    socklen_t size = sizeof addr;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size);
    // Read back after bind, since the port was left to the kernel.
    m_port = ntohs(addr.sin_port);
    // Started last, once m_port is known; when bind fails, no acceptor runs.
    m_acceptor = std::thread([this] { accept_loop(); });
}

// Order matters: shutting the listener down and joining the acceptor stops new threads joining
// m_threads, and only then do the open connections get shut down so each serve thread's poll or
// recv returns and it can be joined.
FakeSuite::~FakeSuite() {
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_open) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (auto& thread : m_threads) {
        thread.join();
    }
    ::close(m_listen);
}

std::string FakeSuite::url() const {
    return "http://" + m_host + ":" + std::to_string(m_port) + "/mcp";
}

// A copy taken under the lock, so callers read it while connections keep arriving.
std::vector<Request> FakeSuite::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Matches on the JSON-RPC method of each recorded request.
std::vector<Request> FakeSuite::requests(std::string_view method) const {
    std::vector<Request> found;
    for (auto& request : requests()) {
        if (request.method() == method) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

// serve notifies m_arrived after each recorded request; the predicate runs under m_mutex, also
// before the first wait, and false means the limit passed with it still false.
bool FakeSuite::wait_until(const std::function<bool(const std::vector<Request>&)>& seen,
                           std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, limit, [&] { return seen(m_requests); });
}

// True once at least `count` recorded requests have this method.
bool FakeSuite::wait_for(std::string_view method, std::size_t count,
                         std::chrono::milliseconds limit) const {
    return wait_until(
        [&](const std::vector<Request>& requests) {
            return static_cast<std::size_t>(std::ranges::count_if(
                       requests, [&](const Request& r) { return r.method() == method; })) >= count;
        },
        limit);
}

int FakeSuite::connections() const {
    // The listening socket holds each connection made and not yet accepted; the acceptor takes
    // them in turn, counting each before it lets go of m_accepting.
    std::unique_lock accepting(m_accepting);
    // While the listener has a connection pending, each wait releases m_accepting for up to 50 ms
    // so the acceptor can take it; with m_port 0 nothing listens, and the loop is skipped.
    for (pollfd p{m_listen, POLLIN, 0}; m_port != 0 && poll(&p, 1, 0) > 0;) {
        m_accepted.wait_for(accepting, std::chrono::milliseconds(50));
    }
    return m_connections.load();
}

void FakeSuite::accept_loop() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // A 50 ms poll, so m_stop is checked between waits.
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        std::lock_guard accepting(m_accepting);
        const int fd = portable::accept_connection(m_listen);
        if (fd >= 0) {
            // Each send its own segment at once: pieces of a split reply leave apart.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Connections are numbered from 1, in the order they are accepted.
            const int number = ++m_connections;
            std::lock_guard lock(m_mutex);
            m_open.push_back(fd);
            // One thread per connection; m_open lets the destructor shut down connections that are
            // still being served.
            m_threads.emplace_back([this, fd, number] { serve(fd, number); });
        }
        // Notified even when accept fails, so connections() polls again.
        m_accepted.notify_all();
    }
}

void FakeSuite::serve(int fd, int number) {
    std::string buffer;
    bool reset = false;
    // Serves one request per connection: every path through the loop breaks after the first reply.
    for (;;) {
        Request request;
        request.connection = number;
        if (!read_request(fd, buffer, request, m_stop)) {
            break;
        }
        request.arrived = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        // Waiters are woken after the lock is released.
        m_arrived.notify_all();
        // The handler runs without the lock, on this connection's own thread.
        const Script script = m_handler(request);
        const bool ok = fake::play(fd, script, m_delivery, m_stop);
        // A hanging script holds the connection open, reading and discarding input until the
        // client closes its end or the server stops.
        if (ok && script.hang) {
            // Wait for the client to give up and close its end.
            char sink[4096];
            pollfd p{fd, POLLIN, 0};
            while (!m_stop) {
                if (poll(&p, 1, 50) > 0 && ::recv(fd, sink, sizeof sink, 0) <= 0) {
                    break;
                }
            }
        }
        reset = script.reset;
        break;
    }
    // A reset first lets queued bytes leave, then sets a zero linger so close sends RST;
    // otherwise, shutting down the write side sends FIN, and the client reads end-of-file.
    if (reset) {
        fake::let_sent_bytes_leave(fd);
        // A zero linger time makes close() send RST, with no FIN before it.
        const linger abort{.l_onoff = 1, .l_linger = 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
        ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
    std::lock_guard lock(m_mutex);
    // Removed under the lock, so the destructor no longer shuts this descriptor down.
    std::erase(m_open, fd);
}
