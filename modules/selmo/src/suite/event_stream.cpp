#include "suite/event_stream.hpp"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/bytes.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "suite/client.hpp"

namespace {

constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

// The first CR or LF in `text`, or npos; sixteen bytes at a time where the processor has SSE2,
// else eight, over long lines.
std::size_t line_end(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(__SSE2__)
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i line_feed = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, line_feed))));
        if (found != 0) {
            return static_cast<std::size_t>(p + std::countr_zero(found) - text.data());
        }
    }
#endif
    for (; end - p >= 8; p += 8) {
        const std::uint64_t word = load_word(p);
        if (const std::uint64_t flags = bytes_equal(word, '\r') | bytes_equal(word, '\n')) {
            return static_cast<std::size_t>(first_flagged(p, flags) - text.data());
        }
    }
    for (; p != end; ++p) {
        if (*p == '\r' || *p == '\n') {
            return static_cast<std::size_t>(p - text.data());
        }
    }
    return std::string_view::npos;
}

} // namespace

bool is_event_stream(std::string_view content_type) {
    return iequals(trim(content_type.substr(0, content_type.find(';'))), "text/event-stream");
}

EventStream::EventStream(std::function<void(PeerMessage&&)> on_message)
    : m_on_message(std::move(on_message)) {}

void EventStream::feed(std::string_view piece) {
    if (m_text.size() + piece.size() > m_text.capacity() &&
        m_text.size() + piece.size() >= k_large_body) {
        // A long line (a large answer) is given room for the largest body at once, as the
        // transport would give it: address space only, no copies of growing step by step.
        m_text.reserve(k_max_body);
    }
    m_text.append(piece);
    scan(m_text, 0, false);
    // What the lines took is dropped once per piece, so that a line under way starts the text.
    m_text.erase(0, m_line_start);
    m_scanned -= m_line_start;
    m_line_start = 0;
}

void EventStream::finish() {
    scan(m_text, 0, false);
    if (m_line_start < m_text.size()) {
        if (m_line_start == 0) {
            std::string& line = take_over(m_text.size(), m_text.size());
            take_line(line, line.capacity() - line.size(), &line);
        } else {
            take_line(std::string_view(m_text).substr(m_line_start), 0, nullptr, true);
        }
    }
    m_text.clear();
    m_scanned = m_line_start = 0;
    end_event();
}

void EventStream::read_whole(std::string_view body, std::size_t readable_after) {
    scan(body, readable_after, true);
    if (m_line_start < body.size()) {
        take_line(body.substr(m_line_start), readable_after, nullptr);
    }
    m_scanned = m_line_start = 0;
    end_event();
}

std::string& EventStream::take_over(std::size_t length, std::size_t next) {
    std::string rest(std::string_view(m_text).substr(next));
    std::string& line = m_kept.emplace_back(std::move(m_text));
    line.resize(length);
    m_text = std::move(rest);
    m_scanned = m_line_start = 0;
    return line;
}

void EventStream::scan(std::string_view text, std::size_t readable_after, bool whole) {
    if (!m_past_mark) {
        // Wait for enough of the text to tell whether it starts with a byte order mark.
        if (!whole && text.size() < k_byte_order_mark.size() &&
            k_byte_order_mark.starts_with(text)) {
            return;
        }
        m_past_mark = true;
        if (text.starts_with(k_byte_order_mark)) {
            m_scanned = m_line_start = k_byte_order_mark.size();
        }
    }
    while (m_scanned < text.size()) {
        if (m_after_cr) {
            m_after_cr = false;
            if (text[m_scanned] == '\n') {
                m_line_start = ++m_scanned;
                continue;
            }
        }
        const std::size_t end = line_end(text.substr(m_scanned));
        if (end == std::string_view::npos) {
            m_scanned = text.size();
            return;
        }
        const std::size_t at = m_scanned + end;
        m_after_cr = text[at] == '\r';
        if (!whole && m_line_start == 0 && at >= k_large_body) {
            // A long line that starts the text (a large answer on one data line) takes the text
            // over instead of being copied; what came after it starts the text again.
            std::string& line = take_over(at, at + 1);
            take_line(line, line.capacity() - line.size(), &line);
            scan(m_text, 0, false);
            return;
        }
        const std::string_view line = text.substr(m_line_start, at - m_line_start);
        if (whole) {
            take_line(line, text.size() - at + readable_after, nullptr);
        } else {
            take_line(line, 0, nullptr, true);
        }
        m_scanned = m_line_start = at + 1;
    }
}

void EventStream::take_line(std::string_view line, std::size_t readable_after, std::string* holder,
                            bool copy) {
    if (line.empty()) {
        end_event();
        return;
    }
    if (!line.starts_with("data:")) {
        remember_field(line);
        return;
    }
    line.remove_prefix(5);
    const std::string_view data = trim(line);
    m_event_bytes += data.size();
    const auto after_data =
        static_cast<std::size_t>(line.data() + line.size() - (data.data() + data.size()));
    if (m_many_lines || !m_data.empty()) {
        if (is_valid_utf8(data)) {
            join_line(data);
        } else {
            join_line(repair_utf8(data));
        }
        return;
    }
    if (!is_valid_utf8(data)) {
        std::string& kept = m_kept.emplace_back(repair_utf8(data));
        m_data.push_back(Data{kept, kept.capacity() - kept.size(), &kept});
    } else if (holder != nullptr) {
        m_data.push_back(Data{data, readable_after + after_data, holder});
    } else if (copy) {
        std::string& kept = m_kept.emplace_back(data);
        m_data.push_back(Data{kept, kept.capacity() - kept.size(), &kept});
    } else {
        m_data.push_back(Data{data, readable_after + after_data, nullptr});
    }
}

void EventStream::join_line(std::string_view data) {
    if (!m_many_lines) {
        // The first line is copied once; what held it is given up.
        m_joined.assign(m_data.front().text);
        m_many_lines = true;
        m_data.clear();
    }
    m_joined += '\n';
    m_joined += data;
    // Lines kept for this event are in the joined text now (`data` may be one: it is not used
    // after this).
    m_kept.clear();
}

void EventStream::deliver(PeerMessages&& messages) {
    for (auto& message : messages.messages) {
        m_on_message(std::move(message));
    }
}

void EventStream::remember_field(std::string_view line) {
    const auto colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' ')) {
        value.remove_prefix(1);
    }
    if (name == "id" && value.find('\0') == std::string_view::npos) {
        m_last_id = std::string(value);
    } else if (name == "retry" && !value.empty() && value.size() <= 18 &&
               value.find_first_not_of("0123456789") == std::string_view::npos) {
        m_retry = std::stoull(std::string(value));
    }
}

void EventStream::end_event() {
    m_event_bytes = 0;
    if (m_many_lines) {
        std::string joined = std::move(m_joined);
        m_joined.clear();
        m_many_lines = false;
        m_kept.clear();
        // Only a message object or a batch stands for the event; anything else (two messages on
        // lines of their own, say) leaves the lines to be read one by one.
        if (auto messages = read_peer_messages(joined);
            messages && (messages->batch || messages->messages.front().json.is_object())) {
            deliver(std::move(*messages));
            return;
        }
        const std::string_view all = joined;
        for (std::size_t start = 0;;) {
            const std::size_t end = std::min(all.find('\n', start), all.size());
            if (auto message = read_peer_messages(std::string(all.substr(start, end - start)))) {
                deliver(std::move(*message));
            }
            if (end == all.size()) {
                return;
            }
            start = end + 1;
        }
    }
    if (m_data.empty()) {
        return;
    }
    std::vector<Data> data = std::move(m_data);
    std::deque<std::string> kept = std::move(m_kept);
    m_data.clear();
    m_kept.clear();
    for (auto& part : data) {
        std::string text;
        if (part.holder != nullptr) {
            // A kept line is cut down to its data and handed over: a large answer is not copied.
            const auto from = static_cast<std::size_t>(part.text.data() - part.holder->data());
            const std::size_t size = part.text.size();
            text = std::move(*part.holder);
            text.erase(0, from);
            text.resize(size);
        } else {
            text.assign(part.text);
        }
        auto message = read_peer_messages(std::move(text));
        if (message) {
            deliver(std::move(*message));
        }
    }
}
