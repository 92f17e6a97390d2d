#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/raw_json.hpp"

namespace selmo::cli {

// What the status report says of one application.
struct SuiteState {
    bool up = false;
    std::string url;
    std::string app;
    std::string hint;
    std::vector<std::string> tools;
};

// The status report: both applications, what the render engine says of itself (null when
// nobody said), and where each routed verb would go, in the verb table's order.
struct StatusReport {
    SuiteState studio;
    SuiteState editor;
    Json engine;
    std::vector<std::pair<std::string, std::string>> routing;
};

// True when `fd` is a terminal: a person reads it (or types at it, for standard input). What
// the terminal can do (TERM) is not asked: a terminal that cannot move the cursor still has a
// person at it.
bool is_terminal(int fd);

// How the run shows what it did: to a person, or as one JSON line for a program. Decided once,
// from the command line; every success, failure and status report goes through it.
class Output {
  public:
    explicit Output(bool json = false) : m_json(json) {}

    // True when the output is JSON for a program.
    bool json() const { return m_json; }

    // True when a person watches the run: the output is not JSON for a program, and standard
    // error is a terminal. Only then does the run add anything for a person (the live line, the
    // line before waiting for a document on standard input, hints); a program reading the JSON
    // line or a piped standard error gets the same bytes whoever sits at the terminal.
    bool person_watches() const;

    // Shows a successful tool call. JSON mode: the success object on one line on standard
    // output. Human mode: the structured value's string "path" when it has one, else the
    // text. A large reply is written as it stands, without a copy.
    void success(std::string_view suite, std::string_view tool, const std::string& text,
                 const base::RawJson& structured) const;

    // Shows a failure. JSON mode: the failure object on standard output. Human mode:
    // "brovik-selmo: " and the message on standard error. When a person watches, a message
    // longer than k_shown_message bytes (one quoting a peer's whole body, say) is cut, and the
    // `hint`, when given, follows on a line of its own after "hint: ".
    void failure(std::string_view message,
                 const std::optional<std::string>& hint = std::nullopt) const;

    // Shows the status report on standard output. JSON mode: {"studio":{...},"editor":{...,
    // "engine":...},"routing":{...}} on one line. Human mode: a line per application, then the
    // routing.
    void status(const StatusReport& report) const;

  private:
    bool m_json;
};

// How much of a failure message a terminal shows.
inline constexpr std::size_t k_shown_message = 400;

// Writes `text` for a person to standard output or standard error. On a terminal, control
// characters are shown instead of obeyed (see visible in terminal.hpp); elsewhere the text
// goes out as it is.
void show_stdout(std::string_view text);
void show_stderr(std::string_view text);

// Writes `text` to standard output as it is (a JSON line, the version), or to standard error
// (a trace line, already made visible).
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// The exit status of a run whose work earned `status`, once its output is written. A write to a
// descriptor that is not ready (non-blocking) has waited for it, and a pipe whose reader has
// gone took the text without a word; when any other write to standard output or standard error
// failed, one line on standard error says so ("brovik-selmo: write error: " and the system's
// description of the first failure, where standard error can still be written) and the status
// is 1.
int status_after_writes(int status);

} // namespace selmo::cli
