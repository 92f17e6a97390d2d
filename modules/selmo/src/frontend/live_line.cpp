#include "frontend/live_line.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "base/trace.hpp"
#include "frontend/terminal.hpp"

namespace selmo::cli {

namespace {

constexpr auto k_quiet_start = std::chrono::milliseconds(500);
constexpr auto k_redraw_gap = std::chrono::milliseconds(100);

// Writes straight to the terminal. A terminal that has gone away is no reason to stop the
// call, so failures are ignored.
void put(std::string_view text) {
    while (!text.empty()) {
        const ssize_t done = ::write(STDERR_FILENO, text.data(), text.size());
        if (done <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(done));
    }
}

std::size_t terminal_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

std::string number_text(const Json& value) {
    return value.is_number() ? base::to_text(value) : std::string();
}

} // namespace

bool live_line_wanted(const Output& output) {
    // The line is drawn by moving the cursor back, which a dumb terminal cannot do.
    const char* term = std::getenv("TERM");
    // A trace scrolls past on standard error: a line redrawn in place would land among its lines.
    return output.person_watches() && !base::tracing() &&
           !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

std::string progress_of(const Json& message) {
    if (!message.is_object()) {
        return "";
    }
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string() ||
        method->get_ref<const std::string&>() != "notifications/progress") {
        return "";
    }
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) {
        return "";
    }
    const Json done = params->value("progress", Json());
    const Json total = params->value("total", Json());
    std::string text;
    if (done.is_number() && total.is_number() && total.get<double>() > 0) {
        // A person reads per cent; the application's own units mean little to them.
        const double share = std::clamp(done.get<double>() / total.get<double>(), 0.0, 1.0);
        // Not negative, so the conversion rounds down; std::floor would link the maths library
        // in, and every run would pay the loader for it.
        text = std::to_string(static_cast<int>(share * 100)) + "%";
    } else {
        text = number_text(done);
    }
    if (const auto note = params->find("message"); note != params->end() && note->is_string() &&
                                                   !note->get_ref<const std::string&>().empty()) {
        if (!text.empty()) {
            text += ' ';
        }
        text += note->get_ref<const std::string&>();
    }
    return text;
}

std::string live_line_text(std::string_view verb, std::string_view suite, double seconds,
                           std::string_view progress) {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1fs", seconds);
    std::string text = std::string(verb) + " on the " + std::string(suite) + " \u00b7 " + elapsed;
    if (!progress.empty()) {
        text += " \u00b7 ";
        text += progress;
    }
    // A peer's text must not move the cursor or change the terminal; on one line, neither may a
    // line feed or a tab.
    return one_line(text);
}

LiveLine::LiveLine(std::string verb, std::string suite)
    : m_verb(std::move(verb)), m_suite(std::move(suite)),
      m_start(std::chrono::steady_clock::now()) {
    // A terminal closed while the call runs must not end it: the application's work goes on,
    // and the outcome is still reported by the exit status.
    std::signal(SIGHUP, SIG_IGN);
}

LiveLine::~LiveLine() {
    erase();
}

void LiveLine::on_message(const Json& message) {
    // Kept for the next redraw, which comes at least every tenth of a second: a report that
    // arrives too soon after the last redraw is not lost.
    if (std::string progress = progress_of(message); !progress.empty()) {
        m_progress = std::move(progress);
        on_tick();
    }
}

void LiveLine::on_tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_start < k_quiet_start || (m_shown && now - m_drawn_at < k_redraw_gap)) {
        return;
    }
    draw(now);
}

void LiveLine::draw(std::chrono::steady_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const std::string text = live_line_text(m_verb, m_suite, seconds, m_progress);
    // One column short of the width, so the line never wraps and can always be erased.
    put("\r\x1b[K" + std::string(fit_columns(text, terminal_columns() - 1)));
    m_shown = true;
    m_drawn_at = now;
}

void LiveLine::erase() {
    if (m_shown) {
        put("\r\x1b[K");
        m_shown = false;
    }
}

} // namespace selmo::cli
