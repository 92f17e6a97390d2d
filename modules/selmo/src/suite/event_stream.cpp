#include "suite/event_stream.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

bool is_event_stream(std::string_view content_type) {
    return iequals(trim(content_type.substr(0, content_type.find(';'))), "text/event-stream");
}

EventStream::EventStream(std::function<void(Json&&)> on_message)
    : m_on_message(std::move(on_message)) {}

void EventStream::feed(std::string_view piece) {
    while (!piece.empty()) {
        const auto end = piece.find('\n');
        if (end == std::string_view::npos) {
            m_line.append(piece);
            return;
        }
        std::string_view line = piece.substr(0, end);
        piece.remove_prefix(end + 1);
        if (!m_line.empty()) {
            m_line.append(line);
            line = m_line;
        }
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        take_line(line);
        m_line.clear();
    }
}

void EventStream::finish() {
    if (!m_line.empty()) {
        std::string line = std::move(m_line);
        m_line.clear();
        take_line(line);
    }
    end_event();
}

void EventStream::read_whole(std::string_view body, std::size_t readable_after) {
    m_whole = body;
    m_readable_after = readable_after;
    feed(body);
    finish();
    m_whole = {};
    m_readable_after = 0;
}

void EventStream::take_line(std::string_view line) {
    if (line.empty()) {
        end_event();
        return;
    }
    if (line.starts_with("data:")) {
        line.remove_prefix(5);
        const std::string_view data = trim(line);
        const std::less_equal<const char*> before;
        const bool in_whole = !m_whole.empty() && before(m_whole.data(), data.data()) &&
                              before(data.data() + data.size(), m_whole.data() + m_whole.size());
        if (in_whole && is_valid_utf8(data)) {
            m_data.push_back(data);
        } else {
            m_data.push_back(m_owned.emplace_back(repair_utf8(data)));
        }
    }
}

std::size_t EventStream::readable_after(std::string_view part) const {
    const std::less_equal<const char*> before;
    const char* const end = m_whole.data() + m_whole.size();
    if (m_whole.empty() || !before(m_whole.data(), part.data()) ||
        !before(part.data() + part.size(), end)) {
        return 0;
    }
    return static_cast<std::size_t>(end - (part.data() + part.size())) + m_readable_after;
}

void EventStream::end_event() {
    if (m_data.empty()) {
        return;
    }
    const std::vector<std::string_view> data = std::move(m_data);
    const std::deque<std::string> owned = std::move(m_owned);
    m_data.clear();
    m_owned.clear();
    if (data.size() > 1) {
        std::string joined(data.front());
        for (std::size_t i = 1; i < data.size(); ++i) {
            joined += '\n';
            joined += data[i];
        }
        // Only a message object stands for the event; anything else (a bracket on a line of its
        // own around a message, say) leaves the lines to be read one by one.
        if (auto message = parse_json(joined); message && message->is_object()) {
            m_on_message(std::move(*message));
            return;
        }
    }
    for (const auto& part : data) {
        if (auto message = parse_json(part, readable_after(part))) {
            m_on_message(std::move(*message));
        }
    }
}
