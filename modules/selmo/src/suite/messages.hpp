#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/raw_json.hpp"

namespace selmo::suite {

// One JSON-RPC message from the application. A request of its own (it has a string "method" and
// an "id" that is a string or a number) keeps its id as the text wrote it, so that the response
// carries the very same id.
struct Message {
    // An object; its "result", when an object, without "structuredContent".
    Json value;
    // That member as written; null when there was none (see PeerMessage).
    base::RawJson structured;
    std::string id_text;
};

// The messages of a JSON reply's body: the object it holds, or the objects of a batch (an array),
// one level deep; items that are not objects are passed over. Fails with "response is not JSON
// ({}): {}", the reader's description and the whole body. The body is taken over (see
// read_peer_messages).
std::expected<std::vector<Message>, std::string> messages_in_body(std::string body);

// The messages of an event's data, as a body's: the data lines read as one JSON text, or, when
// that is not JSON, each line on its own. Data that is not JSON gives none.
std::vector<Message> messages_in_event(std::string data);

// "no response with id {}": no message answers request `id`.
std::string no_response(std::int64_t id);

// True when `message` answers request `id`: it has no "method", and its "id" is that integer (not
// the same number as a string, nor 2.0).
bool answers(const Json& message, std::int64_t id);

// True when `message` is a request of the application's, which the client must answer.
bool is_request(const Message& message);

// The client's response to `request`, as text, its id exactly as it came: an empty result for
// "ping", and "Method not found" (-32601) for anything else, the client offering no capabilities.
std::string response_to(const Message& request);

} // namespace selmo::suite
