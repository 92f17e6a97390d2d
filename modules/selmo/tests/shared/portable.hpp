#pragma once

// The Linux-only calls the test fixtures use, each beside its portable form for macOS, which has
// no SOCK_CLOEXEC, accept4, pipe2 or MSG_NOSIGNAL. The portable forms set close-on-exec in a
// second call: a child forked by another thread in between may inherit the descriptor until it
// execs, which the fixtures' children do at once.

#include "selmo_names.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace portable {

inline void close_on_exec(int fd) {
    if (fd >= 0) {
        (void)fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

// Writing to a peer that has gone fails with EPIPE instead of raising SIGPIPE: by a flag on each
// send where there is one, by an option on the socket elsewhere.
#ifdef MSG_NOSIGNAL
inline constexpr int k_send_flags = MSG_NOSIGNAL;
#else
inline constexpr int k_send_flags = 0;
#endif

inline void no_sigpipe([[maybe_unused]] int fd) {
#if !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

// A TCP socket that a child does not inherit.
inline int tcp_socket() {
#ifdef SOCK_CLOEXEC
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    close_on_exec(fd);
#endif
    no_sigpipe(fd);
    return fd;
}

// The next connection on `listener`, not inherited by a child.
inline int accept_connection(int listener) {
#ifdef __linux__
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
    const int fd = ::accept(listener, nullptr, nullptr);
    close_on_exec(fd);
#endif
    no_sigpipe(fd);
    return fd;
}

// A pipe whose ends a child does not inherit; 0 when made, as pipe() returns.
inline int close_on_exec_pipe(int ends[2]) {
#ifdef __linux__
    return ::pipe2(ends, O_CLOEXEC);
#else
    if (::pipe(ends) != 0) {
        return -1;
    }
    close_on_exec(ends[0]);
    close_on_exec(ends[1]);
    return 0;
#endif
}

} // namespace portable
