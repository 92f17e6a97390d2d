#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

// True when a content type names an event stream: its media type (before any ";", trimmed,
// in any letter case) is text/event-stream.
bool is_event_stream(std::string_view content_type);

// Reads a text/event-stream body, whole or in pieces as they arrive; feeding it in pieces gives
// the same messages as feeding it at once. The "data:" lines of one event (up to a blank line
// or the end) are joined with "\n" and read as one JSON text; when that is not a JSON object,
// each data line is read on its own. Data that is not JSON is skipped; other fields are ignored.
class EventStream {
  public:
    // `on_message` receives each JSON value in stream order.
    explicit EventStream(std::function<void(Json&&)> on_message);

    // Takes the next piece of the body.
    void feed(std::string_view piece);

    // Ends the body: the last line counts even without a final line feed.
    void finish();

    // Reads a whole body, as feed and finish would. The data lines are read where they stand
    // in `body`, not copied, unless they need their UTF-8 repaired; `readable_after` is how
    // many bytes after `body` may be read (see parse_json).
    void read_whole(std::string_view body, std::size_t readable_after = 0);

  private:
    void take_line(std::string_view line);
    // How many bytes after `part`, a data line, may be read.
    std::size_t readable_after(std::string_view part) const;
    void end_event();

    std::function<void(Json&&)> m_on_message;
    std::string m_line;
    // The current event's data lines: views of the whole body given to read_whole, or of
    // m_owned, which holds the lines that had to be copied.
    std::vector<std::string_view> m_data;
    std::deque<std::string> m_owned;
    std::string_view m_whole;
    std::size_t m_readable_after = 0;
};
