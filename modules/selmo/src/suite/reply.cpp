/*
 * Finds the message that answers a numbered request in a reply, and drafts the client's answers to
 * requests the application sends back. The same check decides which message counts as the answer:
 * answers, used through answer_of for a JSON body, one message or a batch, or through each_message
 * for the event stream parse reads. answer_in takes an answer the stream already produced, and
 * otherwise reads the body. The first message that answers wins; later ones are passed over.
 */
#include "suite/reply.hpp"

#include <optional>

#include "suite/event_stream.hpp"

bool answers(const Json& message, std::int64_t id) {
    if (!message.is_object() || message.contains("method")) {
        return false;
    }
    const auto found = message.find("id");
    if (found == message.end()) {
        return false;
    }
    // Unsigned ids are checked first, so a value past the signed range never goes through
    // get<int64_t>. A negative `id` never matches one of them; an unsigned 5 matches id 5. Strings
    // and floats such as 2.0 fail both tests.
    if (found->is_number_unsigned()) {
        return id >= 0 && found->get<std::uint64_t>() == static_cast<std::uint64_t>(id);
    }
    return found->is_number_integer() && found->get<std::int64_t>() == id;
}

void each_message(PeerMessage&& value, const std::function<void(PeerMessage&&)>& each) {
    if (!value.json.is_array()) {
        each(std::move(value));
        return;
    }
    // Only one level is opened: each batch member is handed on by itself, whatever it holds.
    for (auto& message : value.json) {
        each(split_structured(std::move(message)));
    }
}

std::optional<std::string> response_to(const Json& message) {
    if (!message.is_object()) {
        return std::nullopt;
    }
    const auto method = message.find("method");
    const auto id = message.find("id");
    // A notification, which has a "method" but no "id", gets no response.
    if (method == message.end() || !method->is_string() || id == message.end() ||
        !(id->is_string() || id->is_number())) {
        return std::nullopt;
    }
    Json response = Json::object();
    response["jsonrpc"] = "2.0";
    response["id"] = *id;
    // For example, {"method":"ping","id":"a"} gives {"jsonrpc":"2.0","id":"a","result":{}}, while
    // "tools/list" with the same id gives the -32601 error.
    if (method->get_ref<const std::string&>() == "ping") {
        response["result"] = Json::object();
    } else {
        response["error"] = Json::object();
        response["error"]["code"] = -32601;
        response["error"]["message"] = "Method not found";
    }
    return to_text(response);
}

namespace {

// The first message of a JSON reply (one message, or a batch of them) that answers `id`; the
// responses to the requests it holds go to `responses`, when given.
std::optional<PeerMessage> answer_of(PeerMessages&& doc, std::int64_t id,
                                     std::vector<std::string>* responses) {
    std::optional<PeerMessage> answer;
    // The loop does not stop at the answer, so every request in a batch still adds its response.
    // Only the first message that answers is kept.
    for (auto& message : doc.messages) {
        if (responses != nullptr) {
            if (auto response = response_to(message.json)) {
                responses->push_back(std::move(*response));
            }
        }
        if (!answer && answers(message.json, id)) {
            answer = std::move(message);
        }
    }
    return answer;
}

std::string no_answer(std::int64_t id) {
    return "no response with id " + std::to_string(id);
}

std::string not_json(const std::string& fault, std::string_view body) {
    return "response is not JSON (" + fault + "): " + std::string(body);
}

} // namespace

std::expected<PeerMessage, std::string> answer_in(Reply&& reply, std::int64_t id,
                                                  std::vector<std::string>* responses) {
    // A stream that was read as it arrived has already found its answer, and the body is not
    // parsed again.
    if (reply.answer) {
        return std::move(*reply.answer);
    }
    if (is_event_stream(reply.content_type)) {
        // The string's spare capacity is the room readable past the body's end. On this path
        // nothing is added to `responses`.
        return parse(reply.content_type, reply.body, id, reply.body.capacity() - reply.body.size());
    }
    auto doc = read_peer_messages(std::move(reply.body));
    if (!doc) {
        return std::unexpected(not_json(doc.error().description, doc.error().text));
    }
    if (auto answer = answer_of(std::move(*doc), id, responses)) {
        return std::move(*answer);
    }
    return std::unexpected(no_answer(id));
}

std::expected<PeerMessage, std::string> parse(std::string_view content_type, std::string_view body,
                                              std::int64_t id, std::size_t readable_after) {
    // The first message that answers the request; server requests and notifications (anything
    // with "method") never do.
    std::optional<PeerMessage> answer;
    // This is the callback the event stream calls for each message it decodes; it opens batches
    // and keeps the first match.
    const auto offer = [&](PeerMessage&& value) {
        each_message(std::move(value), [&](PeerMessage&& message) {
            if (!answer && answers(message.json, id)) {
                answer = std::move(message);
            }
        });
    };
    if (is_event_stream(content_type)) {
        EventStream stream(offer);
        stream.read_whole(body, readable_after);
    } else {
        // On the JSON path the body is copied into a string of its own for the reader.
        auto doc = read_peer_messages(std::string(body));
        if (!doc) {
            return std::unexpected(not_json(doc.error().description, body));
        }
        answer = answer_of(std::move(*doc), id, nullptr);
    }
    if (!answer) {
        return std::unexpected(no_answer(id));
    }
    return std::move(*answer);
}
