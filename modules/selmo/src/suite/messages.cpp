#include "suite/messages.hpp"

#include <optional>

#include "base/json_member_text.hpp"

namespace {

// `readable_after`: the bytes after the text that the reader may read (see parse_json).
std::expected<Json, std::string> read_text(std::string_view text, std::size_t readable_after = 0) {
    return parse_peer_json(text, readable_after, nullptr, static_cast<std::size_t>(-1));
}

bool has_request_shape(const Json& value) {
    const auto method = value.find("method");
    const auto id = value.find("id");
    return method != value.end() && method->is_string() && id != value.end() &&
           (id->is_string() || id->is_number());
}

// Adds the messages `value` holds (read from `text`) to `out`: an object, or the objects of an
// array. The one place a batch is split.
void add_messages(Json&& value, std::string_view text, std::vector<Message>& out) {
    const bool batch = value.is_array();
    if (!batch && !value.is_object()) {
        return;
    }
    // The ids of requests are taken from the text as written, once, and only when there are any.
    std::optional<std::vector<std::optional<std::string>>> ids;
    const auto add = [&](Json&& item, std::size_t place) {
        if (!item.is_object()) {
            return;
        }
        Message message{.value = std::move(item), .id_text = {}};
        if (has_request_shape(message.value)) {
            if (!ids) {
                ids = member_texts(text, "id");
            }
            if (place < ids->size() && (*ids)[place]) {
                message.id_text = std::move(*(*ids)[place]);
            } else {
                // Not to be had from the text: the id as the reader took it.
                message.id_text = to_text(message.value["id"]);
            }
        }
        out.push_back(std::move(message));
    };
    if (!batch) {
        add(std::move(value), 0);
        return;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        add(std::move(value[i]), i);
    }
}

} // namespace

std::expected<std::vector<Message>, std::string> messages_in_body(const std::string& body) {
    // The room the body was given past its end spares the reader a copy of it.
    auto value = read_text(body, body.capacity() - body.size());
    if (!value) {
        return std::unexpected("response is not JSON (" + value.error() +
                               "): " + std::string(body));
    }
    std::vector<Message> out;
    add_messages(std::move(*value), body, out);
    return out;
}

std::vector<Message> messages_in_event(std::string_view data) {
    std::vector<Message> out;
    if (auto value = read_text(data); value && (value->is_object() || value->is_array())) {
        add_messages(std::move(*value), data, out);
        return out;
    }
    // Several messages on lines of their own, say.
    if (data.find('\n') == std::string_view::npos) {
        return out;
    }
    for (std::size_t start = 0; start <= data.size();) {
        const std::size_t end = std::min(data.find('\n', start), data.size());
        const std::string_view line = data.substr(start, end - start);
        if (auto value = read_text(line)) {
            add_messages(std::move(*value), line, out);
        }
        start = end + 1;
    }
    return out;
}

std::string no_response(std::int64_t id) {
    return "no response with id " + std::to_string(id);
}

bool answers(const Json& message, std::int64_t id) {
    if (!message.is_object() || message.contains("method")) {
        return false;
    }
    const auto found = message.find("id");
    if (found == message.end()) {
        return false;
    }
    if (found->is_number_unsigned()) {
        return id >= 0 && found->get<std::uint64_t>() == static_cast<std::uint64_t>(id);
    }
    return found->is_number_integer() && found->get<std::int64_t>() == id;
}

bool is_request(const Message& message) {
    return !message.id_text.empty();
}

std::string response_to(const Message& request) {
    const auto method = request.value.find("method");
    const bool ping = method != request.value.end() && *method == "ping";
    // The id goes back as the very text it came in; the rest is fixed.
    return R"({"jsonrpc":"2.0","id":)" + request.id_text +
           (ping ? R"(,"result":{}})"
                 : R"(,"error":{"code":-32601,"message":"Method not found"}})");
}
