#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace selmo::suite {

// True when a content type names an event stream: its media type (before any ";", trimmed, in any
// letter case) is text/event-stream.
bool is_event_stream(std::string_view content_type);

// Reads a text/event-stream body in pieces as they arrive; any cutting into pieces gives the
// events of the whole. Lines end at CR, LF or CRLF, and a byte order mark at the very start is
// skipped. A line that begins "data:" (lower case, first column) adds the rest of it, trimmed, to
// the event's data, lines joined with "\n"; a blank line or the end of the body ends the event,
// which is handed on when it had a data line, bytes that are not UTF-8 replaced. The "id:" and
// "retry:" fields are kept for a resumption of the stream; every other line is passed over.
class EventStream {
  public:
    // `on_event` receives the data of each event, in stream order.
    explicit EventStream(std::function<void(std::string data)> on_event);

    // Takes the next piece of the body. Only what the event under way needs is kept.
    void feed(std::string_view piece);

    // Ends the body: its last line counts even without a line end, and so does its last event.
    void finish();

    // The last "id:" field the stream carried, if any: an empty one stands for no id.
    const std::optional<std::string>& last_id() const { return m_last_id; }

    // The last "retry:" field the stream carried, in milliseconds, if any.
    std::optional<std::uint64_t> retry() const { return m_retry; }

    // The bytes held for the event under way: its data so far and the line being read.
    std::size_t held() const { return m_data.size() + m_line.size(); }

  private:
    void scan(std::string_view piece);
    void take_line(std::string_view line);
    void end_event();

    std::function<void(std::string)> m_on_event;
    // The start of the line under way, when a piece ended inside it.
    std::string m_line;
    // The event's data lines, joined.
    std::string m_data;
    bool m_has_data = false;
    bool m_after_cr = false; // the last line ended with CR, so an LF next ends nothing
    bool m_at_start = true;  // a byte order mark may still come
    std::optional<std::string> m_last_id;
    std::optional<std::uint64_t> m_retry;
};

} // namespace selmo::suite
