#pragma once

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

// How the run shows what it did: to a person, or as one JSON line for a program. Decided once,
// from the command line; every success, failure and status report goes through it.
class Output {
  public:
    explicit Output(bool json = false) : m_json(json) {}

    // True when the output is JSON for a program.
    bool json() const { return m_json; }

    // Shows a successful tool call. JSON mode: the success object on one line on standard
    // output. Human mode: the structured value's string "path" when it has one, else the
    // text. A large reply is written as it stands, without a copy. The structured value is a
    // tool's, as it came (RawJson), or a tree.
    void success(std::string_view suite, std::string_view tool, const std::string& text,
                 const base::RawJson& structured) const;
    void success(std::string_view suite, std::string_view tool, const std::string& text,
                 const Json& structured) const;

    // Shows a failure. JSON mode: the failure object on standard output. Human mode:
    // "brovik-selmo: " and the message on standard error; on a terminal a message longer than
    // k_shown_message bytes (one quoting a peer's whole body, say) is cut.
    void failure(std::string_view message) const;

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

// True once any write to standard output or standard error has failed. A write to a
// descriptor that is not ready (non-blocking) waits for it; a full disk is remembered, never
// fatal. A pipe whose reader has closed is no failure: the text is dropped without a word.
bool output_failed();

} // namespace selmo::cli
