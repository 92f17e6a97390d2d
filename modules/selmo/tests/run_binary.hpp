#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What one run of the built brovik-selmo left behind.
struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // the exit status, or 128 + the signal that ended it
};

struct RunOptions {
    // Set in the child's environment, over the test's own. The child never inherits
    // BROVIK_SELMO_STUDIO_URL, BROVIK_SELMO_EDITOR_URL, QUENDA_SELMO_MCP_PORT or proxy
    // variables from the test process; set them here.
    std::vector<std::pair<std::string, std::string>> env;
    // Standard input: this text, or /dev/null when absent.
    std::optional<std::string> input;
    // Start the child with standard input closed altogether.
    bool close_stdin = false;
    // Start the child with standard output closed (the read end of its pipe shut at once).
    bool close_stdout = false;
    // The child is killed after this long (status then 128 + SIGKILL).
    std::chrono::milliseconds limit{60000};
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

// Runs the built binary with `args` (without the program name) and waits for it.
RunResult run_selmo(const std::vector<std::string>& args, const RunOptions& options = {});
