#include "base/trace.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/utf8.hpp"

namespace selmo::base {

namespace {

// Set once, before any exchange (and so before any thread) starts.
TraceSink g_sink = nullptr;
std::atomic<unsigned> g_exchanges{0};
// The status report asks both applications at once, each from its own thread.
std::mutex g_lines;

// "12:00:00.123 [2] >", the local wall-clock time: a person compares it with an application's
// own log.
std::string line_start(unsigned exchange, char way) {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local = {};
    localtime_r(&now.tv_sec, &local);
    char start[64];
    std::snprintf(start, sizeof start, "%02d:%02d:%02d.%03ld [%u] %c", local.tm_hour, local.tm_min,
                  local.tm_sec, now.tv_nsec / 1'000'000, exchange, way);
    return start;
}

} // namespace

void trace_to(TraceSink sink) {
    g_sink = sink;
}

bool tracing() {
    return g_sink != nullptr;
}

unsigned next_exchange() {
    return g_exchanges.fetch_add(1, std::memory_order_relaxed) + 1;
}

void trace(unsigned exchange, char way, std::string_view text) {
    if (g_sink == nullptr || text.empty()) {
        return;
    }
    const bool ended = text.ends_with('\n');
    if (ended) {
        text.remove_suffix(1);
    }
    const std::string start = line_start(exchange, way);
    const std::string with_blank = start + ' ';
    const std::lock_guard lock(g_lines);
    for (;;) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if ((end != std::string_view::npos || ended) && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        g_sink(line.empty() ? start : with_blank, line);
        if (end == std::string_view::npos) {
            return;
        }
        text.remove_prefix(end + 1);
    }
}

std::string trace_cut(std::string_view start, std::size_t total, std::size_t keep) {
    if (start.size() == total && total <= keep) {
        return std::string(start);
    }
    return std::string(utf8_prefix(start, keep)) + " ... (" + std::to_string(total) +
           " bytes in all)";
}

} // namespace selmo::base
