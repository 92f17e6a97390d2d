#include "suite/client.hpp"
#include "suite/event_stream.hpp"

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

std::expected<Json, std::string> Client::parse(std::string_view content_type,
                                               std::string_view body, std::int64_t id,
                                               std::size_t readable_after) {
    // The first message that answers the request; server requests and notifications (anything
    // with "method") never do.
    std::optional<Json> answer;
    const auto offer = [&](Json&& message) {
        if (!answer && answers(message, id)) {
            answer = std::move(message);
        }
    };
    if (is_event_stream(content_type)) {
        EventStream stream(offer);
        stream.read_whole(body, readable_after);
    } else {
        auto doc = parse_json(body, readable_after);
        if (!doc) {
            return std::unexpected("response is not JSON (" + doc.error() + "): " +
                                   std::string(body));
        }
        if (doc->is_array()) {
            for (auto& message : *doc) {
                offer(std::move(message));
            }
        } else {
            offer(std::move(*doc));
        }
    }
    if (!answer) {
        return std::unexpected("no response with id " + std::to_string(id));
    }
    return std::move(*answer);
}
