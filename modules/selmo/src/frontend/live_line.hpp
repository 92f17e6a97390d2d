#pragma once

#include <chrono>
#include <string>

#include "frontend/output.hpp"
#include "suite/client.hpp"

namespace selmo::cli {

// True when a person watches the run (Output::person_watches) on a terminal that can redraw a
// line (TERM is not "dumb") and no trace is written to standard error.
bool live_line_wanted(const Output& output);

// One line on standard error that shows a running call: the verb, the application, the time so
// far and the latest progress the application reports. It appears half a second after the call
// starts, whether or not anything arrives; it is redrawn at most ten times a second, and a
// progress report that comes between two redraws is shown at the next. It never takes more than
// the terminal's width, and it is erased again, so the screen ends as a script would see it.
class LiveLine final : public suite::CallWatch {
  public:
    LiveLine(std::string verb, std::string suite);
    ~LiveLine() override;
    LiveLine(const LiveLine&) = delete;
    LiveLine& operator=(const LiveLine&) = delete;

    void on_message(const Json& message) override;
    void on_tick() override;

    // Removes the line from the screen, if it is there.
    void erase();

  private:
    void draw(std::chrono::steady_clock::time_point now);

    std::string m_verb;
    std::string m_suite;
    std::string m_progress;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_drawn_at;
    bool m_shown = false;
};

// The text of the line: "{verb} on the {suite} · {seconds}s" and, when known,
// " · {progress}", with control characters shown, not obeyed (see visible in terminal.hpp).
std::string live_line_text(std::string_view verb, std::string_view suite, double seconds,
                           std::string_view progress);

// What a progress notification's params say: "{per cent}% {message}" when it gives a total,
// else "{progress} {message}"; "" for any other message.
std::string progress_of(const Json& message);

} // namespace selmo::cli
