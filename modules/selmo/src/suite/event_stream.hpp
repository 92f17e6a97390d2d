#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/peer_message.hpp"

// True when a content type names an event stream: its media type (before any ";", trimmed,
// in any letter case) is text/event-stream.
bool is_event_stream(std::string_view content_type);

// Reads a text/event-stream body, whole or in pieces as they arrive; feeding it in pieces gives
// the same messages as feeding it at once. Lines end at CR, LF or CRLF, and a byte order mark
// at the very start is skipped. The "data:" lines of one event (up to a blank line or the end)
// are joined with "\n" and read as one JSON text; when that is not a JSON object or array, each
// data line is read on its own. A batch (an array) gives its members one by one. Data that is
// not JSON is skipped. The "id:" and "retry:" fields
// are kept for a resumption of the stream; other fields are ignored. Each event is read as soon
// as its blank line arrives.
class EventStream {
  public:
    // `on_message` receives each JSON value in stream order.
    explicit EventStream(std::function<void(PeerMessage&&)> on_message);

    // Takes the next piece of the body. Only what the current event still needs is kept: a
    // long stream costs no more memory than its largest event.
    void feed(std::string_view piece);

    // Ends the body: the last line counts even without a line end.
    void finish();

    // Reads a whole body, as feed and finish would, where it stands; `readable_after` is how
    // many bytes after `body` may be read (see parse_json).
    void read_whole(std::string_view body, std::size_t readable_after = 0);

    // The last "id:" field the stream carried (an event's id, so that a resumed stream starts
    // after it), if any.
    const std::optional<std::string>& last_id() const { return m_last_id; }

    // The last "retry:" field the stream carried, in milliseconds, if any.
    std::optional<std::uint64_t> retry() const { return m_retry; }

    // The bytes held for the event under way: its data so far and the line being read.
    std::size_t held() const { return m_event_bytes + m_text.size(); }

  private:
    // A data line of the current event: a view of the body being read whole, or of a line kept
    // in `holder`.
    struct Data {
        std::string_view text;
        std::size_t readable_after = 0;
        std::string* holder = nullptr;
    };

    // Splits off the complete lines of `text` from `m_scanned` on: a view of the whole body
    // (`whole`), or m_text. The data of m_text's lines is copied, but a long line that starts
    // m_text takes it over instead.
    void scan(std::string_view text, std::size_t readable_after, bool whole);
    // Keeps m_text's first `length` bytes as a line of their own, m_text starting again at `next`.
    std::string& take_over(std::size_t length, std::size_t next);
    // Takes one line without its end. `holder`, when given, holds the line for good; a line of
    // m_text, which the next piece overwrites, is copied.
    void take_line(std::string_view line, std::size_t readable_after, std::string* holder,
                   bool copy = false);
    // Hands the messages on, a batch member by member.
    void deliver(PeerMessages&& messages);
    // Keeps an "id:" or "retry:" field.
    void remember_field(std::string_view line);
    void end_event();

    std::function<void(PeerMessage&&)> m_on_message;
    // What feed was given and no line has taken yet: the start of the line under way.
    std::string m_text;
    std::size_t m_scanned = 0;
    std::size_t m_line_start = 0;
    bool m_after_cr = false;  // the last line ended with CR, so an LF next ends nothing
    bool m_past_mark = false; // a byte order mark at the start has been looked for
    // Adds a data line of an event that has more than one: the lines are kept joined, at the
    // cost of their bytes alone however many there are.
    void join_line(std::string_view data);

    std::vector<Data> m_data;
    std::deque<std::string> m_kept;
    // The data lines of the current event joined with "\n", once it has a second one (m_data
    // is then empty). No line holds a line end, so the lines can be told apart again.
    std::string m_joined;
    bool m_many_lines = false;
    std::size_t m_event_bytes = 0;
    std::optional<std::string> m_last_id;
    std::optional<std::uint64_t> m_retry;
};
