#pragma once

#include <cstddef>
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
// the same messages as feeding it at once. Lines end at CR, LF or CRLF, and a byte order mark
// at the very start is skipped. The "data:" lines of one event (up to a blank line or the end)
// are joined with "\n" and read as one JSON text; when that is not a JSON object, each data
// line is read on its own. Data that is not JSON is skipped; other fields are ignored. Each
// event is read as soon as its blank line arrives, from the text where it stands.
class EventStream {
  public:
    // `on_message` receives each JSON value in stream order.
    explicit EventStream(std::function<void(Json&&)> on_message);

    // Takes the next piece of the body, which the stream keeps.
    void feed(std::string_view piece);

    // Ends the body: the last line counts even without a line end.
    void finish();

    // The body fed so far, handed over.
    std::string take_text();

    // Reads a whole body, as feed and finish would, where it stands; `readable_after` is how
    // many bytes after `body` may be read (see parse_json).
    void read_whole(std::string_view body, std::size_t readable_after = 0);

  private:
    // A data line of the current event: where it stands in the text, or, when its UTF-8 had to
    // be repaired, which of the kept copies it is.
    struct Data {
        std::size_t from = 0;
        std::size_t size = 0;
        const std::string* repaired = nullptr;
    };

    // Splits the lines of `text` not yet seen; at the end, the last one too, and ends the event.
    void scan(std::string_view text, std::size_t readable_after, bool at_end);
    void take_line(std::string_view text, std::size_t from, std::size_t to,
                   std::size_t readable_after);
    void end_event(std::string_view text, std::size_t readable_after);

    std::function<void(Json&&)> m_on_message;
    std::string m_text; // what feed was given
    std::size_t m_scanned = 0;
    std::size_t m_line_start = 0;
    bool m_after_cr = false;  // the last line ended with CR, so an LF next ends nothing
    bool m_past_mark = false; // a byte order mark at the start has been looked for
    std::vector<Data> m_data;
    std::deque<std::string> m_repaired;
};
