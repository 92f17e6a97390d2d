#pragma once

#include "selmo_names.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a run of the built binary left on a pseudo-terminal (its standard input, output and error
// all), and when.
struct TerminalRun {
    std::chrono::steady_clock::time_point started;
    std::string bytes;
    int status = -1;
    // Each piece as it arrived: seconds after the run started, and where it starts in `bytes`.
    std::vector<std::pair<double, std::size_t>> arrivals;

    // Seconds after the start at which `text` had been shown whole, or -1 if it never was.
    double shown_at(std::string_view text) const;
};

struct TerminalOptions {
    std::vector<std::pair<std::string, std::string>> env;
    // The terminal goes away as soon as this text has been shown on it.
    std::string hang_up_on;
    // Once the first text has been shown, the second is typed.
    std::vector<std::pair<std::string, std::string>> replies;
    // Once this text has been shown, the run is sent SIGINT (a person pressing Ctrl-C).
    std::string interrupt_on;
    unsigned short columns = 100;
};

// Runs the built binary with `args` on a pseudo-terminal of TERM xterm (unless `env` sets TERM)
// and waits for it. A run
// that has not ended after 30 s is killed, and the test fails with what it showed.
TerminalRun run_on_terminal(const std::vector<std::string>& args, TerminalOptions options);

// What a terminal shows after `bytes`, line by line: carriage returns, erase-to-end-of-line and
// new lines are obeyed, every other byte is a character in its column.
std::vector<std::string> final_screen(const std::string& bytes);
