#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "suite/limits.hpp"

namespace selmo::suite {

// True when a content type names an event stream: its media type (before any ";", trimmed, in any
// letter case) is text/event-stream.
bool is_event_stream(std::string_view content_type);

// One event of a stream, handed on at the blank line that ends it.
struct Event {
    // Its own "id:" field, when it had one (an empty one included).
    std::optional<std::string> id;
    // Its data lines, joined with "\n", when it had any.
    std::optional<std::string> data;
};

// Reads a text/event-stream body in pieces as they arrive; any cutting into pieces gives the
// events of the whole. Lines end at CR, LF or CRLF, and a byte order mark at the very start is
// skipped. A line that begins "data:" (lower case, first column) adds the rest of it, trimmed, to
// the event's data, lines joined with "\n"; "id:" and "retry:" are the event's id and the wait
// before reopening the stream; every other line is passed over. An event counts when it is
// complete: at the blank line that ends it (or at the end of a body that ended well), its id and
// retry take effect and it is handed on (when it had data or an id), bytes that are not UTF-8
// replaced. A stream cut inside an event leaves the last complete event's id and retry.
class EventStream {
  public:
    // `on_event` receives each event, in stream order.
    explicit EventStream(std::function<void(Event event)> on_event);

    // Takes the next piece of the body. Only what the event under way needs is kept.
    void feed(std::string_view piece);

    // Ends the body: its last line counts even without a line end, and so does its last event.
    void finish();

    // The id of the last complete event that had one, if any: an empty one stands for no id.
    const std::optional<std::string>& last_id() const { return m_last_id; }

    // The "retry:" of the last complete event that had one, in milliseconds, if any.
    std::optional<std::uint64_t> retry() const { return m_retry; }

    // The size of the event under way: its data so far, with the data of the line being read
    // (the whole line when it is another field).
    std::size_t held() const;

    // True once an event's data went past the size limit, however the bytes were split: the
    // event under way, or one that ended in the piece that took it past (which is not handed on).
    bool past_limit() const { return m_past_limit || held() > k_max_body; }

  private:
    void scan(std::string_view piece);
    void take_line(std::string_view line);
    void end_event();

    std::function<void(Event)> m_on_event;
    // The start of the line under way, when a piece ended inside it.
    std::string m_line;
    // The event's data lines, joined.
    std::string m_data;
    bool m_has_data = false;
    bool m_after_cr = false; // the last line ended with CR, so an LF next ends nothing
    bool m_at_start = true;  // a byte order mark may still come
    bool m_past_limit = false;
    // The fields of the event under way, which take effect when it ends.
    std::optional<std::string> m_id;
    std::optional<std::uint64_t> m_pending_retry;
    std::optional<std::string> m_last_id;
    std::optional<std::uint64_t> m_retry;
};

} // namespace selmo::suite
