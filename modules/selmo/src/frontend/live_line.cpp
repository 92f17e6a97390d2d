#include "frontend/live_line.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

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

// Keeps at most `columns` characters, counting each UTF-8 sequence as one.
std::string fit(const std::string& text, std::size_t columns) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns) {
            return text.substr(0, i);
        }
    }
    return text;
}

std::string number_text(const Json& value) {
    return value.is_number() ? to_text(value) : std::string();
}

} // namespace

bool live_line_wanted(bool json) {
    const char* term = std::getenv("TERM");
    return !json && isatty(STDERR_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

std::string progress_of(const Json& message) {
    if (!message.is_object() || message.value("method", Json()) != "notifications/progress") {
        return "";
    }
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) {
        return "";
    }
    std::string text = number_text(params->value("progress", Json()));
    const std::string total = number_text(params->value("total", Json()));
    if (!text.empty() && !total.empty()) {
        text += "/" + total;
    }
    if (const auto note = params->find("message"); note != params->end() && note->is_string()) {
        if (!text.empty()) {
            text += ' ';
        }
        text += note->get_ref<const std::string&>();
    }
    return text;
}

std::string live_line_text(std::string_view tool, std::string_view suite, double seconds,
                           std::string_view progress) {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1fs", seconds);
    std::string text = std::string(tool) + " on the " + std::string(suite) + " \u00b7 " + elapsed;
    if (!progress.empty()) {
        text += " \u00b7 ";
        text += progress;
    }
    // A peer's text must not move the cursor or change the terminal.
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            clean += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            clean += ' '; // a C1 control character
            ++i;
        } else {
            clean += static_cast<char>(c);
        }
    }
    return clean;
}

LiveLine::LiveLine(std::string tool, std::string suite)
    : m_tool(std::move(tool)), m_suite(std::move(suite)),
      m_start(std::chrono::steady_clock::now()) {
    // A terminal closed while the call runs must not end it: the application's work goes on,
    // and the outcome is still reported by the exit status.
    std::signal(SIGHUP, SIG_IGN);
}

LiveLine::~LiveLine() { erase(); }

void LiveLine::on_message(const Json& message) {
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
    const std::string text = live_line_text(m_tool, m_suite, seconds, m_progress);
    // One column short of the width, so the line never wraps and can always be erased.
    put("\r\x1b[K" + fit(text, terminal_columns() - 1));
    m_shown = true;
    m_drawn_at = now;
}

void LiveLine::erase() {
    if (m_shown) {
        put("\r\x1b[K");
        m_shown = false;
    }
}
