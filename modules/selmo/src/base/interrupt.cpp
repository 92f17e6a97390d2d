#include "base/interrupt.hpp"

#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace selmo::base {

namespace {

volatile std::sig_atomic_t g_signal = 0;
std::atomic<bool> g_pending{false};
int g_pipe[2] = {-1, -1};
// When the first interrupt came, on the monotonic clock.
timespec g_first = {};

// A copy of the first signal that comes this soon after it (a terminal and a supervisor both
// passing one Ctrl-C on, say) is the same request.
constexpr long k_repeat_window_ns = 500'000'000;

// Nanoseconds since the first interrupt; clock_gettime is safe in a signal handler.
long long since_first() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec - g_first.tv_sec) * 1'000'000'000LL +
           (now.tv_nsec - g_first.tv_nsec);
}

extern "C" void on_interrupt(int signal) {
    if (g_signal != 0) {
        if (signal == g_signal && since_first() < k_repeat_window_ns) {
            return;
        }
        // The first interrupt decides the status, whatever came after it.
        _exit(interrupted_status());
    }
    clock_gettime(CLOCK_MONOTONIC, &g_first);
    g_signal = signal;
    g_pending.store(true);
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
}

} // namespace

void watch_interrupts() {
    if (g_pipe[0] >= 0 || ::pipe(g_pipe) != 0) {
        return;
    }
    for (int& fd : g_pipe) {
        // With standard input, output or error closed, the pipe would take its number; it
        // moves above them, so that those stay closed.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = moved;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (g_pipe[0] < 0 || g_pipe[1] < 0) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // One handler at a time: the first interrupt is recorded whole before another is looked at.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // No SA_RESTART: a read of standard input that waits for a person ends with EINTR.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interrupt_signal() {
    return g_signal;
}

int interrupted_status() {
    return 128 + g_signal;
}

int interrupt_fd() {
    return g_pipe[0];
}

bool interrupt_pending() {
    return g_pending.load();
}

void interrupt_handled() {
    g_pending.store(false);
    char drain[16];
    while (::read(g_pipe[0], drain, sizeof drain) > 0) {
    }
}

} // namespace selmo::base
