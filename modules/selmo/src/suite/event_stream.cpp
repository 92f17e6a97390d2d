#include "suite/event_stream.hpp"

#include "base/bytes.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "suite/client.hpp"

namespace {

constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

// The first CR or LF in `text`, or npos; eight bytes at a time over long lines.
std::size_t line_end(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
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

EventStream::EventStream(std::function<void(Json&&)> on_message)
    : m_on_message(std::move(on_message)) {}

void EventStream::feed(std::string_view piece) {
    if (m_text.size() + piece.size() > m_text.capacity() && m_text.size() >= k_huge_buffer) {
        // A large body is given room for the largest one at once, as the transport would give
        // it: address space only, no copies of growing step by step, and room after it for the
        // JSON reader.
        m_text.reserve(k_max_body + k_json_padding);
        advise_huge_pages(m_text.data() + m_text.size(), m_text.capacity() - m_text.size());
    }
    m_text.append(piece);
    scan(m_text, m_text.capacity() - m_text.size(), false);
}

void EventStream::finish() { scan(m_text, m_text.capacity() - m_text.size(), true); }

std::string EventStream::take_text() { return std::move(m_text); }

void EventStream::read_whole(std::string_view body, std::size_t readable_after) {
    scan(body, readable_after, true);
}

void EventStream::scan(std::string_view text, std::size_t readable_after, bool at_end) {
    if (!m_past_mark) {
        // Wait for enough of the text to tell whether it starts with a byte order mark.
        if (!at_end && text.size() < k_byte_order_mark.size() &&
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
            break;
        }
        const std::size_t at = m_scanned + end;
        m_after_cr = text[at] == '\r';
        take_line(text, m_line_start, at, readable_after);
        m_scanned = m_line_start = at + 1;
    }
    if (at_end) {
        if (m_line_start < text.size()) {
            take_line(text, m_line_start, text.size(), readable_after);
            m_line_start = text.size();
        }
        end_event(text, readable_after);
    }
}

void EventStream::take_line(std::string_view text, std::size_t from, std::size_t to,
                            std::size_t readable_after) {
    std::string_view line = text.substr(from, to - from);
    if (line.empty()) {
        end_event(text, readable_after);
        return;
    }
    if (!line.starts_with("data:")) {
        return;
    }
    line.remove_prefix(5);
    const std::string_view data = trim(line);
    if (!is_valid_utf8(data)) {
        m_data.push_back(Data{.repaired = &m_repaired.emplace_back(repair_utf8(data))});
        return;
    }
    m_data.push_back(Data{.from = static_cast<std::size_t>(data.data() - text.data()),
                          .size = data.size(),
                          .repaired = nullptr});
}

void EventStream::end_event(std::string_view text, std::size_t readable_after) {
    if (m_data.empty()) {
        return;
    }
    const std::vector<Data> data = std::move(m_data);
    const std::deque<std::string> repaired = std::move(m_repaired);
    m_data.clear();
    m_repaired.clear();
    const auto text_of = [&](const Data& part) {
        return part.repaired != nullptr ? std::string_view(*part.repaired)
                                        : text.substr(part.from, part.size);
    };
    if (data.size() > 1) {
        std::string joined(text_of(data.front()));
        for (std::size_t i = 1; i < data.size(); ++i) {
            joined += '\n';
            joined += text_of(data[i]);
        }
        // Only a message object stands for the event; anything else (a bracket on a line of its
        // own around a message, say) leaves the lines to be read one by one.
        if (auto message = parse_json(joined); message && message->is_object()) {
            m_on_message(std::move(*message));
            return;
        }
    }
    for (const auto& part : data) {
        const std::size_t after =
            part.repaired != nullptr ? 0 : text.size() - (part.from + part.size) + readable_after;
        if (auto message = parse_json(text_of(part), after)) {
            m_on_message(std::move(*message));
        }
    }
}
