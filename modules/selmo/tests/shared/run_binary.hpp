#pragma once

#include "selmo_names.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "timing.hpp"

// What one run of the built brovik-selmo left behind.
struct RunResult {
    std::string out;
    std::string err;
    int status = -1;   // the exit status, or 128 + the signal that ended it
    long peak_kib = 0; // the run's peak resident memory, in KiB
};

struct RunOptions {
    // Set in the child's environment, over the test's own. The child never inherits
    // BROVIK_SELMO_STUDIO_URL, BROVIK_SELMO_EDITOR_URL, QUENDA_SELMO_MCP_PORT,
    // BROVIK_SELMO_TRACE or proxy variables from the test process; set them here.
    std::vector<std::pair<std::string, std::string>> env;
    // Standard input: this text, or /dev/null when absent.
    std::optional<std::string> input;
    // Start the child with standard input closed altogether.
    bool close_stdin = false;
    // Standard input: this file (/dev/zero, say).
    std::optional<std::string> stdin_path;
    // The child's address space is limited to this many bytes, so that a runaway allocation
    // fails in the child instead of exhausting the machine.
    std::optional<std::size_t> address_space;
    // Start the child with standard output closed (the read end of its pipe shut at once).
    bool close_stdout = false;
    // The read end of standard output's pipe is closed once this many bytes have been read.
    std::optional<std::size_t> close_stdout_after;
    // Standard output: this file, opened for writing (/dev/full, say); nothing is read.
    std::optional<std::string> stdout_path;
    // Standard error: this file, opened for writing; nothing is read.
    std::optional<std::string> stderr_path;
    // Standard output is a pipe whose writes never wait (O_NONBLOCK), read slowly.
    bool nonblocking_stdout = false;
    // The child is killed after this long (status then 128 + SIGKILL): it has hung.
    std::chrono::milliseconds limit = k_hang_limit;
};

// What execve needs to start the built binary with `args` and the environment `run_selmo`
// gives it. Made before forking: a child of a process with threads must not allocate before it
// execs. The pointers point into the strings, so the record is moved, never copied.
struct ExecVectors {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argv; // null-terminated
    std::vector<char*> envp; // null-terminated

    ExecVectors() = default;
    ExecVectors(ExecVectors&&) = default;
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;
};
ExecVectors exec_vectors(const std::vector<std::string>& args, const RunOptions& options);

// A run of the built binary under way, with `args` (without the program name). It is killed
// and waited for when dropped before `finish`.
class Running {
  public:
    Running(const std::vector<std::string>& args, const RunOptions& options = {});
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // Sends the signal `number` to the run.
    void signal(int number) const;
    // What the run has written so far, without waiting. Safe to call from another thread than
    // `finish`'s, while it runs.
    RunResult written();
    // Reads the run's output until it ends (killing it once the limit has passed) and waits
    // for it.
    RunResult finish();

  private:
    // Reads what is there on the output pipes, waiting up to `wait_ms`; false once both ended.
    bool read_some(int wait_ms);

    std::mutex m_mutex;
    RunResult m_result;
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_in = -1;
    std::string m_pending;
    bool m_slow_reader = false;
    std::optional<std::size_t> m_close_out_after;
    std::chrono::steady_clock::time_point m_deadline;
};

// Runs the built binary with `args` (without the program name) and waits for it.
RunResult run_selmo(const std::vector<std::string>& args, const RunOptions& options = {});
