#include "suite/transfer_trace.hpp"

#include "base/trace.hpp"
#include "suite/limits.hpp"

namespace selmo::suite {

void TransferTrace::start(CURL* handle, std::size_t body_size) {
    if (!base::tracing()) {
        return;
    }
    m_exchange = base::next_exchange();
    m_body_size = body_size;
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &TransferTrace::on_debug);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
}

int TransferTrace::on_debug(CURL* /*handle*/, curl_infotype type, char* data, std::size_t size,
                            void* user) {
    auto& self = *static_cast<TransferTrace*>(user);
    const std::string_view text(data, size);
    switch (type) {
    case CURLINFO_TEXT:
        self.show_sent();
        base::trace(self.m_exchange, '*', text);
        break;
    case CURLINFO_HEADER_OUT:
        // A redirection libcurl follows sends the request again, body and all.
        self.show_sent();
        self.m_sent_count = 0;
        self.m_shown = false;
        base::trace(self.m_exchange, '>', text);
        break;
    case CURLINFO_DATA_OUT:
        self.sent(text);
        break;
    case CURLINFO_HEADER_IN:
        self.show_sent();
        base::trace(self.m_exchange, '<', text);
        break;
    default:
        // The body that comes in is shown as the client reads it (event, body), not as libcurl
        // hands it over in pieces.
        break;
    }
    return 0;
}

void TransferTrace::sent(std::string_view piece) {
    if (m_sent_count == 0) {
        m_sent.clear();
    }
    // One byte past what is shown: where the cut falls inside a character.
    if (m_sent.size() <= k_traced_body) {
        m_sent.append(piece.substr(0, k_traced_body + 1 - m_sent.size()));
    }
    m_sent_count += piece.size();
    if (m_sent_count >= m_body_size) {
        show_sent();
    }
}

void TransferTrace::show_sent() {
    if (m_sent_count > 0 && !m_shown) {
        base::trace(m_exchange, '>', base::trace_cut(m_sent, m_sent_count, k_traced_body));
        m_shown = true;
    }
}

std::function<void(Event)> TransferTrace::heard(std::function<void(Event)> on_event) {
    if (m_exchange == 0) {
        return on_event;
    }
    return [this, on_event = std::move(on_event)](Event event) {
        this->event(event);
        on_event(std::move(event));
    };
}

void TransferTrace::event(const Event& event) const {
    std::string text;
    if (event.id) {
        text += "id: " + *event.id + "\n";
    }
    if (event.data) {
        // Each line of the data as the stream carried it.
        const std::string data = base::trace_cut(*event.data, event.data->size(), k_traced_body);
        for (std::string_view rest = data;;) {
            const std::size_t end = rest.find('\n');
            text += "data: ";
            text += rest.substr(0, end);
            text += '\n';
            if (end == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(end + 1);
        }
    }
    // The blank line that ends it.
    text += '\n';
    base::trace(m_exchange, '<', text);
}

void TransferTrace::body(std::string_view body) const {
    if (m_exchange != 0 && !body.empty()) {
        base::trace(m_exchange, '<', base::trace_cut(body, body.size(), k_traced_body));
    }
}

} // namespace selmo::suite
