#pragma once

#include <chrono>
#include <string>

#include "suite/client.hpp"

// True when a person watches standard error: it is a terminal that can redraw a line, and the
// output is not JSON for a program.
bool live_line_wanted(bool json);

// One line on standard error that shows a running call: the tool, the application, the time
// so far and the latest progress notification. It appears only after half a second, redraws at
// most ten times a second, and is erased again, so the screen ends as a script would see it.
class LiveLine final : public CallWatch {
  public:
    LiveLine(std::string tool, std::string suite);
    ~LiveLine() override;
    LiveLine(const LiveLine&) = delete;
    LiveLine& operator=(const LiveLine&) = delete;

    void on_message(const Json& message) override;
    void on_tick() override;

    // Removes the line from the screen, if it is there.
    void erase();

  private:
    void draw(std::chrono::steady_clock::time_point now);

    std::string m_tool;
    std::string m_suite;
    std::string m_progress;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_drawn_at;
    bool m_shown = false;
};

// The text of the line: "{tool} on the {suite} · {seconds}s" and, when known, " · {progress}".
// Control characters a peer may have put in the progress message are shown as blanks.
std::string live_line_text(std::string_view tool, std::string_view suite, double seconds,
                           std::string_view progress);

// "{progress}/{total} {message}" from a progress notification's params, or "" for any other
// message.
std::string progress_of(const Json& message);
