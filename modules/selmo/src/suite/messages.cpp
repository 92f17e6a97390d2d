#include "suite/messages.hpp"

#include <optional>

#include "base/json_member_text.hpp"
#include "base/json_writer.hpp"
#include "base/peer_message.hpp"

namespace selmo::suite {

namespace {

// A text this small is kept beside its reading, for the ids of the requests it may hold, which
// are taken from it as written; a larger one is lent to the values read from it.
constexpr std::size_t k_kept_for_ids = std::size_t{64} * 1024;

std::optional<std::string> kept_for_ids(const std::string& text) {
    return text.size() <= k_kept_for_ids ? std::optional(text) : std::nullopt;
}

bool has_request_shape(const Json& value) {
    const auto method = value.find("method");
    const auto id = value.find("id");
    return method != value.end() && method->is_string() && id != value.end() &&
           (id->is_string() || id->is_number());
}

// Adds the messages `read` holds (read from `text`, when kept) to `out`: its objects, one level
// of a batch deep.
void add_messages(base::PeerMessages&& read, const std::optional<std::string>& text,
                  std::vector<Message>& out) {
    // The ids of requests are taken from the text as written, once, and only when there are any.
    std::vector<std::optional<std::string>> ids;
    bool ids_read = false;
    for (std::size_t place = 0; place < read.messages.size(); ++place) {
        base::PeerMessage& item = read.messages[place];
        if (!item.json.is_object()) {
            continue;
        }
        Message message{
            .value = std::move(item.json), .structured = std::move(item.structured), .id_text = {}};
        if (has_request_shape(message.value)) {
            if (!ids_read && text) {
                ids = base::member_texts(*text, "id");
            }
            ids_read = true;
            std::optional<std::string> written =
                place < ids.size() ? std::move(ids[place]) : std::nullopt;
            // Not to be had from the text: the id as the reader took it.
            message.id_text = written ? std::move(*written) : base::to_text(message.value["id"]);
        }
        out.push_back(std::move(message));
    }
}

} // namespace

std::expected<std::vector<Message>, std::string> messages_in_body(std::string body) {
    const auto kept = kept_for_ids(body);
    auto read = base::read_peer_messages(std::move(body));
    if (!read) {
        return std::unexpected("response is not JSON (" + read.error().description +
                               "): " + read.error().text);
    }
    std::vector<Message> out;
    add_messages(std::move(*read), kept, out);
    return out;
}

std::vector<Message> messages_in_event(std::string data) {
    std::vector<Message> out;
    auto kept = kept_for_ids(data);
    auto read = base::read_peer_messages(std::move(data));
    if (read) {
        // A value that is no message: its lines hold none either (no string spans two lines).
        add_messages(std::move(*read), kept, out);
        return out;
    }
    // Several messages on lines of their own, say.
    const std::string all = std::move(read.error().text);
    if (all.find('\n') == std::string::npos) {
        return out;
    }
    for (std::size_t start = 0; start <= all.size();) {
        const std::size_t end = std::min(all.find('\n', start), all.size());
        std::string line = all.substr(start, end - start);
        kept = kept_for_ids(line);
        if (auto one = base::read_peer_messages(std::move(line))) {
            add_messages(std::move(*one), kept, out);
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
    base::JsonWriter writer;
    writer.put(R"({"jsonrpc":"2.0","id":)");
    // The id goes back as the very text it came in.
    writer.put(request.id_text);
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
