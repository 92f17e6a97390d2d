// The loopback server's deliveries: a reply whole, in pieces with pauses between them, or with
// its end late, as networks and proxies pass bytes on.

#include "selmo_names.hpp"

#include "fake_delivery.hpp"
#include "portable.hpp"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "base/text.hpp"

namespace fake {

namespace {

using namespace std::chrono_literals;

// A step this small goes byte by byte; a larger one in pieces of 1 to 64 bytes, with at most
// k_most_pauses pauses in all, so that a reply of megabytes costs a fraction of a second.
constexpr std::size_t k_small_step = 1024;
constexpr std::size_t k_largest_piece = 64;
constexpr std::size_t k_most_pauses = 128;
// Long enough for the client to read each piece on its own on a quiet machine; the split runs of
// a test cost a few hundred milliseconds each.
constexpr auto k_piece_pause = 500us;
// How late the end of a reply comes under Delivery::late_end.
constexpr auto k_late = 120ms;
// The terminating chunk of a chunked body, trailers none.
constexpr std::string_view k_last_chunk = "0\r\n\r\n";

// Sleeps up to `pause`, returning early (false) when the server is stopping.
bool pause_for(std::chrono::microseconds pause, const std::atomic<bool>& stop) {
    const auto until = std::chrono::steady_clock::now() + pause;
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        if (stop) {
            return false;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, 5ms));
    }
    return !stop;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::send(fd, bytes.data(), bytes.size(), portable::k_send_flags);
        if (put <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool send_split(int fd, std::string_view bytes, const std::atomic<bool>& stop) {
    // The pieces' sizes come from a generator whose output the standard fixes, seeded by the
    // step's size: a failing case cuts the same way on every run and every library.
    std::mt19937 pieces(static_cast<std::uint32_t>(bytes.size()));
    const bool small = bytes.size() <= k_small_step;
    const std::size_t pause_every = small ? 1 : bytes.size() / k_most_pauses;
    std::size_t since_pause = 0;
    while (!bytes.empty()) {
        const std::size_t size = std::min(small ? 1 : 1 + pieces() % k_largest_piece, bytes.size());
        if (!send_all(fd, bytes.substr(0, size))) {
            return false;
        }
        bytes.remove_prefix(size);
        since_pause += size;
        if (!bytes.empty() && since_pause >= pause_every) {
            since_pause = 0;
            if (!pause_for(k_piece_pause, stop)) {
                return false;
            }
        }
    }
    return true;
}

bool deliver(int fd, std::string_view bytes, Delivery delivery, const std::atomic<bool>& stop) {
    return delivery == Delivery::split ? send_split(fd, bytes, stop) : send_all(fd, bytes);
}

// How the reply a script sends is framed, read off its head (the steps' bytes up to the blank
// line).
struct Framing {
    bool chunked = false;
    bool length = false;
};

Framing framing_of(const Script& script) {
    std::string start;
    for (const auto& step : script.steps) {
        start += step.bytes;
        if (start.find("\r\n\r\n") != std::string::npos || start.size() > 65536) {
            break;
        }
    }
    Framing framing;
    if (!start.starts_with("HTTP/")) {
        return framing;
    }
    std::string_view head(start.data(), std::min(start.find("\r\n\r\n"), start.size()));
    while (!head.empty()) {
        const std::size_t eol = std::min(head.find("\r\n"), head.size());
        const std::string_view line = head.substr(0, eol);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view name = trim(line.substr(0, colon));
            const std::string_view value = trim(line.substr(colon + 1));
            framing.chunked = framing.chunked ||
                              (iequals(name, "transfer-encoding") && iequals(value, "chunked"));
            framing.length = framing.length || iequals(name, "content-length");
        }
        head.remove_prefix(std::min(eol + 2, head.size()));
    }
    return framing;
}

#ifdef __linux__
// How many bytes the peer of `fd` has received and not read yet, from the kernel's table of TCP
// sockets, where it shows with its own address first; nullopt when it is not there.
std::optional<unsigned long> unread_by_peer(int fd) {
    sockaddr_in self{};
    sockaddr_in peer{};
    socklen_t size = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) != 0 ||
        self.sin_family != AF_INET) {
        return std::nullopt;
    }
    size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        return std::nullopt;
    }
    // The table writes an address as the 32 bits in memory order, in hex, and the port after.
    char local[32];
    char remote[32];
    std::snprintf(local, sizeof local, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
    std::snprintf(remote, sizeof remote, "%08X:%04X", self.sin_addr.s_addr, ntohs(self.sin_port));
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot;
        std::string from;
        std::string to;
        std::string state;
        std::string queues;
        fields >> slot >> from >> to >> state >> queues;
        if (from == local && to == remote && queues.find(':') != std::string::npos) {
            return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
        }
    }
    return std::nullopt;
}
#endif

} // namespace

void wait_until_read(int fd, const std::atomic<bool>& stop) {
#ifdef __linux__
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!stop && std::chrono::steady_clock::now() < give_up) {
        int queued = 0;
        const auto unread = unread_by_peer(fd);
        if (ioctl(fd, SIOCOUTQ, &queued) != 0 || !unread || (queued == 0 && *unread == 0)) {
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
#else
    // No table to read: a client on this machine reads all but a large reply in less.
    (void)fd;
    pause_for(100ms, stop);
#endif
}

bool play(int fd, const Script& script, Delivery delivery, const std::atomic<bool>& stop) {
    // Under late_end: how many bytes at the end of the last step that sends any come late, or
    // whether the close does.
    std::size_t last = script.steps.size();
    std::size_t held = 0;
    bool late_close = false;
    if (delivery == Delivery::late_end) {
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            if (!script.steps[i].bytes.empty()) {
                last = i;
            }
        }
        const Framing framing = framing_of(script);
        const bool terminated =
            last < script.steps.size() && script.steps[last].bytes.ends_with(k_last_chunk);
        if (framing.chunked && terminated) {
            held = k_last_chunk.size();
        } else if (!script.hang && !framing.length) {
            late_close = true;
        } else if (last < script.steps.size()) {
            held = 1;
        }
    }
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        if (step.before) {
            step.before();
        }
        if (step.after_read) {
            wait_until_read(fd, stop);
        }
        if (!pause_for(step.pause, stop)) {
            return false;
        }
        std::string_view bytes = step.bytes;
        const std::size_t late = i == last ? held : 0;
        if (!deliver(fd, bytes.substr(0, bytes.size() - late), delivery, stop)) {
            return false;
        }
        if (late > 0) {
            wait_until_read(fd, stop);
            if (!(pause_for(k_late, stop) && send_all(fd, bytes.substr(bytes.size() - late)))) {
                return false;
            }
        }
    }
    if (late_close) {
        wait_until_read(fd, stop);
        return pause_for(k_late, stop);
    }
    return true;
}

void let_sent_bytes_leave(int fd) {
    const auto give_up = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < give_up) {
        int queued = 0;
#if defined(SIOCOUTQ)
        if (ioctl(fd, SIOCOUTQ, &queued) != 0) {
            return;
        }
#elif defined(SO_NWRITE)
        socklen_t size = sizeof queued;
        if (getsockopt(fd, SOL_SOCKET, SO_NWRITE, &queued, &size) != 0) {
            return;
        }
#else
        // Nothing tells how much is queued: a loopback connection empties in far less than this.
        std::this_thread::sleep_for(20ms);
        return;
#endif
        if (queued == 0) {
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace fake

std::string_view delivery_name(Delivery delivery) {
    switch (delivery) {
    case Delivery::whole:
        return "whole";
    case Delivery::split:
        return "split";
    case Delivery::late_end:
        return "late end";
    }
    return "?";
}
