#include "suite/messages.hpp"

#include "base/json_writer.hpp"

namespace selmo::suite {

namespace {

// Adds the objects among the messages `read` holds to `out`: one level of a batch deep.
void add_messages(base::PeerMessages&& read, std::vector<base::PeerMessage>& out) {
    for (auto& message : read.messages) {
        if (message.value.is_object()) {
            out.push_back(std::move(message));
        }
    }
}

} // namespace

std::expected<std::vector<base::PeerMessage>, std::string> messages_in_body(std::string body) {
    auto read = base::read_peer_messages(std::move(body));
    if (!read) {
        return std::unexpected("response is not JSON (" + read.error().description +
                               "): " + read.error().text);
    }
    std::vector<base::PeerMessage> out;
    add_messages(std::move(*read), out);
    return out;
}

std::vector<base::PeerMessage> messages_in_event(std::string data) {
    std::vector<base::PeerMessage> out;
    auto read = base::read_peer_messages(std::move(data));
    if (read) {
        // A value that is no message: its lines hold none either (no string spans two lines).
        add_messages(std::move(*read), out);
        return out;
    }
    // Several messages on lines of their own, say.
    const std::string all = std::move(read.error().text);
    if (all.find('\n') == std::string::npos) {
        return out;
    }
    for (std::size_t start = 0; start <= all.size();) {
        const std::size_t end = std::min(all.find('\n', start), all.size());
        if (auto one = base::read_peer_messages(all.substr(start, end - start))) {
            add_messages(std::move(*one), out);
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

bool is_request(const base::PeerMessage& message) {
    return message.request_id.has_value();
}

std::string response_to(const base::PeerMessage& request) {
    const auto method = request.value.find("method");
    const bool ping = method != request.value.end() && *method == "ping";
    base::JsonWriter writer;
    writer.put(R"({"jsonrpc":"2.0","id":)");
    // The id goes back as the very text it came in.
    writer.put(request.request_id.value_or("null"));
    if (ping) {
        writer.put(R"(,"result":{})");
    } else {
        writer.put(R"(,"error":)");
        writer.value(Json{{"code", -32601}, {"message", "Method not found"}});
    }
    writer.put('}');
    return writer.take();
}

} // namespace selmo::suite
