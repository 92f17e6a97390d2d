#include "suite/event_stream.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "suite/limits.hpp"

namespace selmo::suite {

namespace {

constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

} // namespace

bool is_event_stream(std::string_view content_type) {
    return base::iequals(base::trim(content_type.substr(0, content_type.find(';'))),
                         "text/event-stream");
}

EventStream::EventStream(std::function<void(Event event)> on_event)
    : m_on_event(std::move(on_event)) {}

std::size_t EventStream::held() const {
    const std::string_view line = m_line;
    if (!line.starts_with("data:")) {
        return m_data.size() + line.size();
    }
    // The field's name and the blank after it are not data; the line break joining it to the
    // data before it is.
    return m_data.size() + (m_has_data ? 1 : 0) + line.size() -
           (line.starts_with("data: ") ? 6 : 5);
}

void EventStream::feed(std::string_view piece) {
    if (!m_at_start) {
        scan(piece);
        return;
    }
    // Until three bytes have come, the start of the body is held back: it may be a byte order
    // mark.
    std::string start = m_line + std::string(piece);
    if (start.size() < k_byte_order_mark.size() && k_byte_order_mark.starts_with(start)) {
        m_line = std::move(start);
        return;
    }
    m_at_start = false;
    m_line.clear();
    scan(std::string_view(start).substr(start.starts_with(k_byte_order_mark) ? 3 : 0));
}

void EventStream::finish() {
    m_at_start = false;
    if (!m_line.empty()) {
        take_line(m_line);
        m_line.clear();
    }
    end_event();
}

void EventStream::scan(std::string_view piece) {
    const char* const begin = piece.data();
    const std::size_t size = piece.size();
    std::size_t at = 0;
    // Where the next LF is, looked for again only once it is passed, so that lines ended by CR
    // alone are found in one pass.
    std::size_t next_lf = 0;
    while (at < size) {
        if (m_after_cr) {
            m_after_cr = false;
            if (begin[at] == '\n') {
                ++at;
                continue;
            }
        }
        if (next_lf <= at) {
            const void* lf = std::memchr(begin + at, '\n', size - at);
            next_lf = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin)
                                    : size;
        }
        const void* cr = std::memchr(begin + at, '\r', next_lf - at);
        const std::size_t end = cr != nullptr
                                    ? static_cast<std::size_t>(static_cast<const char*>(cr) - begin)
                                    : next_lf;
        if (end == size) {
            if (m_line.size() + (size - at) >= k_large_body && m_line.capacity() < k_max_body) {
                m_line.reserve(k_max_body);
            }
            m_line.append(begin + at, size - at);
            return;
        }
        m_after_cr = begin[end] == '\r';
        if (m_line.empty()) {
            take_line(piece.substr(at, end - at));
        } else {
            m_line.append(begin + at, end - at);
            take_line(m_line);
            m_line.clear();
        }
        at = end + 1;
    }
}

void EventStream::take_line(std::string_view line) {
    if (line.empty()) {
        end_event();
        return;
    }
    if (line.starts_with("data:")) {
        const std::string_view data = base::trim(line.substr(5));
        if (m_has_data) {
            m_data += '\n';
            m_data += data;
        } else if (line.data() == m_line.data() && data.size() >= k_large_body) {
            // A long line (a large message) becomes the event's data as it stands, not a copy.
            const auto start = static_cast<std::size_t>(data.data() - m_line.data());
            const std::size_t length = data.size();
            m_data = std::move(m_line);
            m_line = std::string();
            m_data.erase(0, start);
            m_data.resize(length);
        } else {
            m_data.assign(data);
        }
        m_has_data = true;
        return;
    }
    const auto colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' ')) {
        value.remove_prefix(1);
    }
    if (name == "id" && value.find('\0') == std::string_view::npos) {
        m_id = std::string(value);
    } else if (name == "retry" && !value.empty() && base::is_digit(value.front())) {
        if (const auto wait =
                base::read_unsigned(value, std::numeric_limits<std::uint64_t>::max())) {
            m_pending_retry = *wait;
        }
    }
}

void EventStream::end_event() {
    if (m_has_data && m_data.size() > k_max_body) {
        // Nothing of it takes effect: the stream ends here.
        m_past_limit = true;
        return;
    }
    if (m_pending_retry) {
        m_retry = std::exchange(m_pending_retry, std::nullopt);
    }
    if (m_id) {
        m_last_id = m_id;
    }
    Event event{.id = std::exchange(m_id, std::nullopt), .data = std::nullopt};
    if (m_has_data) {
        m_has_data = false;
        if (!base::is_valid_utf8(m_data)) {
            m_data = base::repair_utf8(m_data);
        }
        // The data goes with the event: a large message's text is read where it stands.
        event.data = std::exchange(m_data, std::string());
    }
    if (event.id || event.data) {
        m_on_event(std::move(event));
    }
}

} // namespace selmo::suite
