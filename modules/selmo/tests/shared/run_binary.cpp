/*
 * Runs the built binary as a child process with its standard streams on pipes and a filtered
 * environment, and collects its output, exit status and peak memory. exec_vectors prepares argv
 * and envp before the fork, and the Running constructor forks and wires the descriptors. read_some
 * does one poll round that appends output and feeds pending input under m_mutex; finish repeats it
 * in waits of at most 50 ms until the pipes end or the deadline passes, then reaps the child,
 * while written may run on another thread.
 */
#include "selmo_names.hpp"

#include "portable.hpp"
#include "run_binary.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Dropped from the inherited environment so that the test runner's own settings never reach the
// child; RunOptions::env may still set any of them.
const char* const k_cleared[] = {
    "BROVIK_SELMO_STUDIO_URL",
    "BROVIK_SELMO_EDITOR_URL",
    "QUENDA_SELMO_MCP_PORT",
    "BROVIK_SELMO_TRACE",
    "http_proxy",
    "https_proxy",
    "HTTP_PROXY",
    "HTTPS_PROXY",
    "ALL_PROXY",
    "all_proxy",
    "NO_PROXY",
    "no_proxy",
};

// Inherited entries keep their order, minus the cleared names and those options.env sets, which
// are appended afterwards: each overridden name appears once, with its new value.
std::vector<std::string> child_environment(const RunOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const char* cleared : k_cleared) {
            drop = drop || name == cleared;
        }
        for (const auto& [set, value] : options.env) {
            drop = drop || name == set;
        }
        if (!drop) {
            env.push_back(entry);
        }
    }
    for (const auto& [name, value] : options.env) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// Pointers into each string's buffer plus the terminating null; they stay valid only while `texts`
// is left unchanged.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// SELMO_BINARY is argv[0] and also the path that execve runs.
ExecVectors exec_vectors(const std::vector<std::string>& args, const RunOptions& options) {
    ExecVectors exec;
    exec.args = {SELMO_BINARY};
    exec.args.insert(exec.args.end(), args.begin(), args.end());
    exec.env = child_environment(options);
    exec.argv = pointers_to(exec.args);
    exec.envp = pointers_to(exec.env);
    return exec;
}

Running::Running(const std::vector<std::string>& args, const RunOptions& options)
    : m_pending(options.input.value_or("")),
      m_deadline(std::chrono::steady_clock::now() + options.limit) {
    // Feeding a child that has already exited must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    int out[2], err[2], in[2];
    if (portable::close_on_exec_pipe(out) != 0 || portable::close_on_exec_pipe(err) != 0 ||
        portable::close_on_exec_pipe(in) != 0) {
        // Without the pipes, m_pid stays -1: finish then returns an empty result with status -1,
        // and the destructor does nothing.
        return;
    }
    const ExecVectors exec = exec_vectors(args, options);
    // Closed before the fork, so once the child execs no read end is left and its writes to
    // standard output fail.
    if (options.close_stdout) {
        ::close(out[0]);
        out[0] = -1;
    }
    m_close_out_after = options.close_stdout_after;
    if (options.nonblocking_stdout) {
        fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
        m_slow_reader = true;
    }

    m_pid = fork();
    if (m_pid == 0) {
        // An ignored SIGPIPE would survive execve, so the child gets the default back.
        std::signal(SIGPIPE, SIG_DFL);
        if (options.address_space) {
            const rlimit limit{.rlim_cur = *options.address_space,
                               .rlim_max = *options.address_space};
            setrlimit(RLIMIT_AS, &limit);
        }
        // Standard input, first match wins: closed, a file, the input pipe, else /dev/null.
        if (options.close_stdin) {
            ::close(STDIN_FILENO);
        } else if (options.stdin_path) {
            const int fd = ::open(options.stdin_path->c_str(), O_RDONLY);
            dup2(fd, STDIN_FILENO);
        } else if (options.input) {
            dup2(in[0], STDIN_FILENO);
        } else {
            const int null_fd = ::open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
        }
        if (options.stdout_path) {
            const int fd = ::open(options.stdout_path->c_str(), O_WRONLY);
            dup2(fd, STDOUT_FILENO);
        } else {
            dup2(out[1], STDOUT_FILENO);
        }
        if (options.stderr_path) {
            const int fd = ::open(options.stderr_path->c_str(), O_WRONLY);
            dup2(fd, STDERR_FILENO);
        } else {
            dup2(err[1], STDERR_FILENO);
        }
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        // Reached only when execve fails; _exit skips the atexit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);
    m_out = out[0];
    m_err = err[0];
    // Reads never wait: a wait is a poll, outside the lock that `written` shares.
    for (const int fd : {m_out, m_err}) {
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    // The input is small in tests; a pipe holds 64 KiB, and larger inputs are written as the
    // child reads them below.
    m_in = in[1];
    if (m_pending.empty()) {
        ::close(m_in);
        m_in = -1;
    } else {
        // Writes that find the pipe full return EAGAIN; read_some writes the rest whenever poll
        // reports room.
        fcntl(m_in, F_SETFL, O_NONBLOCK);
    }
}

Running::~Running() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        (void)finish();
    }
}

void Running::signal(int number) const {
    if (m_pid > 0) {
        kill(m_pid, number);
    }
}

RunResult Running::written() {
    read_some(0);
    std::lock_guard lock(m_mutex);
    return m_result;
}

bool Running::read_some(int wait_ms) {
    pollfd fds[3];
    {
        std::lock_guard lock(m_mutex);
        // Entries of -1 are ignored by poll, so streams that have ended cost nothing.
        fds[0] = {m_out, POLLIN, 0};
        fds[1] = {m_err, POLLIN, 0};
        fds[2] = {m_in, POLLOUT, 0};
    }
    // The wait holds no lock, so that `written` from another thread is never kept waiting.
    if (poll(fds, 3, wait_ms) < 0 && errno != EINTR) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    char buffer[65536];
    // A slow reader takes a little at a time, so that the writer finds the pipe full.
    const std::size_t take = m_slow_reader ? 4096 : sizeof buffer;
    if (m_slow_reader) {
        ::usleep(2000);
    }
    for (int i = 0; i < 2; ++i) {
        int& fd = i == 0 ? m_out : m_err;
        // Another caller may have read or closed it since the wait; the reads never block.
        if (fd < 0 || fd != fds[i].fd || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        const ssize_t got = ::read(fd, buffer, take);
        if (got > 0) {
            (i == 0 ? m_result.out : m_result.err).append(buffer, static_cast<std::size_t>(got));
            if (i == 0 && m_close_out_after && m_result.out.size() >= *m_close_out_after) {
                // The reader has seen enough (`| head -1`) and goes away.
                ::close(fd);
                fd = -1;
            }
        } else if (got == 0 || errno != EAGAIN) {
            ::close(fd);
            fd = -1;
        }
    }
    if (m_in >= 0 && m_in == fds[2].fd && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
        // A partial write keeps the rest: 100 KiB of input into an empty 64 KiB pipe leaves 36 KiB
        // for later rounds.
        const ssize_t put = ::write(m_in, m_pending.data(), m_pending.size());
        if (put > 0) {
            m_pending.erase(0, static_cast<std::size_t>(put));
        }
        // A failure other than EAGAIN, such as EPIPE after the child has exited, drops the rest so
        // that the pipe is closed below.
        if (put < 0 && errno != EAGAIN) {
            m_pending.clear();
        }
        if (m_pending.empty()) {
            ::close(m_in);
            m_in = -1;
        }
    }
    return m_out >= 0 || m_err >= 0 || m_in >= 0;
}

RunResult Running::finish() {
    if (m_pid <= 0) {
        return {};
    }
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_deadline - std::chrono::steady_clock::now());
        // Past the deadline the child is killed, so its status becomes 128 + SIGKILL.
        if (left.count() <= 0) {
            kill(m_pid, SIGKILL);
            break;
        }
        // Short waits, so that `written` from another thread is never held up for long.
        if (!read_some(static_cast<int>(std::min<long long>(left.count(), 50)))) {
            break;
        }
    }
    std::lock_guard lock(m_mutex);
    for (int* fd : {&m_out, &m_err, &m_in}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    int wait_status = 0;
    rusage usage{};
    // Blocks until the child has ended and reaps it; the rusage carries its peak resident size.
    wait4(m_pid, &wait_status, 0, &usage);
#ifdef __APPLE__
    m_result.peak_kib = static_cast<long>(usage.ru_maxrss / 1024); // bytes there
#else
    m_result.peak_kib = static_cast<long>(usage.ru_maxrss);
#endif
    m_pid = -1;
    // A normal exit gives its code; a child ended by SIGKILL (9) gives 137.
    m_result.status =
        WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return m_result;
}

RunResult run_selmo(const std::vector<std::string>& args, const RunOptions& options) {
    // The temporary's destructor runs after finish has set m_pid to -1, so it kills nothing.
    return Running(args, options).finish();
}
