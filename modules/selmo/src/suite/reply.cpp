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

namespace {

// The first message of a JSON reply (one message, or a batch of them) that answers `id`.
std::optional<Json> answer_of(Json&& doc, std::int64_t id) {
    if (!doc.is_array()) {
        return answers(doc, id) ? std::optional<Json>(std::move(doc)) : std::nullopt;
    }
    for (auto& message : doc) {
        if (answers(message, id)) {
            return std::move(message);
        }
    }
    return std::nullopt;
}

std::string no_answer(std::int64_t id) {
    return "no response with id " + std::to_string(id);
}

std::string not_json(const std::string& fault, std::string_view body) {
    return "response is not JSON (" + fault + "): " + std::string(body);
}

} // namespace

std::expected<Json, std::string> Client::answer_in(Reply&& reply, std::int64_t id) {
    if (reply.answer) {
        return std::move(*reply.answer);
    }
    if (is_event_stream(reply.content_type)) {
        return parse(reply.content_type, reply.body, id, reply.body.capacity() - reply.body.size());
    }
    auto doc = parse_peer_json(reply.body, reply.body.capacity() - reply.body.size(), &reply.body);
    if (!doc) {
        return std::unexpected(not_json(doc.error(), reply.body));
    }
    if (auto answer = answer_of(std::move(*doc), id)) {
        return std::move(*answer);
    }
    return std::unexpected(no_answer(id));
}

std::expected<Json, std::string> Client::parse(std::string_view content_type, std::string_view body,
                                               std::int64_t id, std::size_t readable_after) {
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
        auto doc = parse_peer_json(body, readable_after);
        if (!doc) {
            return std::unexpected(not_json(doc.error(), body));
        }
        answer = answer_of(std::move(*doc), id);
    }
    if (!answer) {
        return std::unexpected(no_answer(id));
    }
    return std::move(*answer);
}
