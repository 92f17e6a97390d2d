/*
 * Starts the program at SELMO_BINARY as a child with the given arguments and an environment copied
 * from this process, except for a fixed list of names. It optionally feeds the child standard
 * input and collects its standard output and error until both close or a time limit passes.
 * exec_vectors builds the argv and envp arrays before fork, so the child only moves descriptors
 * and calls execve. run_selmo then polls both output pipes and the input pipe in one loop, reaps
 * the child, and folds its wait status into one number.
 */
#include "run_binary.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Names dropped from the inherited environment, so the child sees them only when options.env sets
// them.
const char* const k_cleared[] = {
    "BROVIK_SELMO_STUDIO_URL", "BROVIK_SELMO_EDITOR_URL", "QUENDA_SELMO_MCP_PORT",
    "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
    "NO_PROXY", "no_proxy",
};

// Keeps each inherited entry whose name is neither in k_cleared nor set by options.env, then
// appends options.env as name=value, so a set name appears once. An entry without '=' gets npos
// from find, so its whole text is taken as its name.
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

// The pointers aim into each string's buffer and stay valid only while `texts` is not resized or
// destroyed; the final nullptr is the terminator execve needs.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ExecVectors exec_vectors(const std::vector<std::string>& args, const RunOptions& options) {
    ExecVectors exec;
    // execve also takes argv[0] as the path to run.
    exec.args = {SELMO_BINARY};
    exec.args.insert(exec.args.end(), args.begin(), args.end());
    exec.env = child_environment(options);
    // Pointers are taken only after both string vectors are complete, because a later push_back
    // could reallocate and leave them dangling.
    exec.argv = pointers_to(exec.args);
    exec.envp = pointers_to(exec.env);
    return exec;
}

RunResult run_selmo(const std::vector<std::string>& args, const RunOptions& options) {
    // Feeding a child that has already exited must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    int out[2], err[2], in[2];
    // O_CLOEXEC keeps the pipe ends out of the exec'd program; dup2 clears the flag on the copies
    // made at 0, 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
        // On failure the result is a default RunResult: empty output and status -1.
        return {};
    }
    const ExecVectors exec = exec_vectors(args, options);
    // With the read end gone before fork, the child's writes to stdout fail with EPIPE or kill it
    // by SIGPIPE.
    if (options.close_stdout) {
        ::close(out[0]);
        out[0] = -1;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        // An ignored SIGPIPE would survive execve, so the child gets the default back.
        std::signal(SIGPIPE, SIG_DFL);
        if (options.close_stdin) {
            ::close(STDIN_FILENO);
        } else if (options.input) {
            dup2(in[0], STDIN_FILENO);
        } else {
            // Without input the child reads end-of-file at once instead of the test's own stdin.
            const int null_fd = ::open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
        }
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        // Reached only when execve fails; the child then ends with status 127.
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);
    // The input is small in tests; a pipe holds 64 KiB, and larger inputs are written as the
    // child reads them below.
    std::string pending = options.input.value_or("");
    // -1 means nothing is left to write; poll ignores negative descriptors, so closed ends need no
    // special case.
    int in_fd = in[1];
    if (pending.empty()) {
        ::close(in_fd);
        in_fd = -1;
    } else {
        // Non-blocking, so a child that is not reading never stalls the loop; a partial write
        // leaves the rest in `pending`.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    // stderr always counts; stdout counts only when not closed. For example, close_stdout with no
    // input starts at open_fds 1 and in_fd -1.
    int open_fds = (out[0] >= 0 ? 1 : 0) + 1;
    while (open_fds > 0 || in_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // After SIGKILL the waitpid below reaps the child, giving status 128 + 9 = 137.
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 &&
            errno != EINTR) {
            break;
        }
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writer has closed reports POLLHUP; read then returns 0, and the pipe is
            // closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --open_fds;
            }
        }
        // POLLERR or POLLHUP here means the child closed its end; the write then fails with EPIPE,
        // since SIGPIPE is ignored.
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = ::write(in_fd, pending.data(), pending.size());
            if (put > 0) {
                pending.erase(0, static_cast<std::size_t>(put));
            }
            // EAGAIN keeps the rest for the next round; any other error drops it.
            if (put < 0 && errno != EAGAIN) {
                pending.clear();
            }
            if (pending.empty()) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
    }
    // A timeout or a poll error leaves descriptors open.
    for (int fd : {out[0], err[0], in_fd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    // For example, exit(3) gives 3, and death by SIGKILL gives 137.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}
