/*
 * Runs the built binary on a pseudo-terminal, records what it shows and when, and rebuilds the
 * screen those bytes leave. run_on_terminal forks onto a pty and then loops. Each pass checks the
 * bytes gathered so far for the hang-up, reply and interrupt texts, then polls the master for up
 * to 50 ms. Each read is appended to bytes, and arrivals notes its time and starting offset;
 * shown_at later searches those arrivals. final_screen replays the bytes as a plain line-by-line
 * terminal.
 */
#include "selmo_names.hpp"

#include "terminal_run.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <poll.h>
#ifdef __APPLE__
#include <util.h>
#else
#include <pty.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_binary.hpp"
#include "timing.hpp"

double TerminalRun::shown_at(std::string_view text) const {
    const auto at = bytes.find(text);
    if (at == std::string::npos) {
        return -1;
    }
    double when = -1;
    for (const auto& [seconds, offset] : arrivals) {
        // The first piece that starts after the last byte of text ends the search. For example,
        // text found at 10 with size 5 ends at 14, so pieces starting at 0 and 12 count, one at 20
        // does not, and the result is the time of the piece at 12.
        if (offset > at + text.size() - 1) {
            break;
        }
        when = seconds;
    }
    return when;
}

TerminalRun run_on_terminal(const std::vector<std::string>& args, TerminalOptions options) {
    if (std::ranges::none_of(options.env, [](const auto& set) { return set.first == "TERM"; })) {
        options.env.emplace_back("TERM", "xterm");
    }
    // Made before forking: a child of a process with threads must not allocate before it execs.
    const ExecVectors exec = exec_vectors(args, {.env = std::move(options.env)});

    int master = -1;
    winsize size{.ws_row = 24, .ws_col = options.columns, .ws_xpixel = 0, .ws_ypixel = 0};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    const auto give_up_at = start + k_hang_limit;
    TerminalRun run;
    run.started = start;
    std::size_t replied = 0;
    bool interrupted = false;
    char buffer[4096];
    for (;;) {
        if (!options.hang_up_on.empty() &&
            run.bytes.find(options.hang_up_on) != std::string::npos) {
            break;
        }
        // At most one reply is typed per pass, and strictly in order: a reply waits until the one
        // before it has been typed, even if its own text is already shown.
        if (replied < options.replies.size() &&
            run.bytes.find(options.replies[replied].first) != std::string::npos) {
            const std::string& typed = options.replies[replied++].second;
            (void)!write(master, typed.data(), typed.size());
        }
        // The flag makes SIGINT go once, though the text stays in bytes on every later pass.
        if (!interrupted && !options.interrupt_on.empty() &&
            run.bytes.find(options.interrupt_on) != std::string::npos) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) < 0) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // The deadline is checked after each poll, so a silent child is caught within about 50 ms
        // of the limit.
        if (now >= give_up_at) {
            ADD_FAILURE() << "the run did not end within 30 s; it showed: " << run.bytes;
            kill(pid, SIGKILL);
            break;
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break; // EIO once the child has gone
        }
        run.arrivals.emplace_back(std::chrono::duration<double>(now - start).count(),
                                  run.bytes.size());
        run.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    // A death by signal becomes 128 plus the signal number, so SIGINT gives 130 and SIGKILL 137.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return run;
}

std::vector<std::string> final_screen(const std::string& bytes) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
            lines.back().resize(std::min(column, lines.back().size()));
            i += 2;
        } else {
            std::string& line = lines.back();
            if (column < line.size()) {
                line[column] = c;
            } else {
                line += c;
            }
            ++column;
        }
    }
    // Bytes that end with a line feed leave an empty last line, which is dropped here.
    if (lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}
