#include "suite/client.hpp"
#include "suite/event_stream.hpp"

namespace {

// Only an integer of the same value answers: not the same number as a string, nor 1.0.
bool id_matches(const Json& id, std::int64_t want) {
    if (id.is_number_unsigned()) {
        return want >= 0 && id.get<std::uint64_t>() == static_cast<std::uint64_t>(want);
    }
    return id.is_number_integer() && id.get<std::int64_t>() == want;
}

// Keeps the first message that answers the request; server requests and notifications
// (anything with "method") never do.
struct AnswerPicker {
    std::int64_t id;
    std::optional<Json> answer;

    void offer(Json&& message) {
        if (answer || !message.is_object() || message.contains("method")) {
            return;
        }
        const auto found = message.find("id");
        if (found != message.end() && id_matches(*found, id)) {
            answer = std::move(message);
        }
    }
};

} // namespace

std::expected<Json, std::string> Client::parse(std::string_view content_type,
                                               std::string_view body, std::int64_t id,
                                               std::size_t readable_after) {
    AnswerPicker picker{.id = id, .answer = std::nullopt};
    if (is_event_stream(content_type)) {
        EventStream stream([&](Json&& message) { picker.offer(std::move(message)); });
        stream.read_whole(body, readable_after);
    } else {
        auto doc = parse_json(body, readable_after);
        if (!doc) {
            return std::unexpected("response is not JSON (" + doc.error() + "): " +
                                   std::string(body));
        }
        if (doc->is_array()) {
            for (auto& message : *doc) {
                picker.offer(std::move(message));
            }
        } else {
            picker.offer(std::move(*doc));
        }
    }
    if (!picker.answer) {
        return std::unexpected("no response with id " + std::to_string(id));
    }
    return std::move(*picker.answer);
}
