#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/peer_message.hpp"

namespace selmo::suite {

// The messages of a JSON reply's body: the object it holds, or the objects of a batch (an array),
// one level deep; items that are not objects are passed over. Fails with "response is not JSON
// ({}): {}", the reader's description and the whole body. The body is taken over (see
// read_peer_messages).
std::expected<std::vector<base::PeerMessage>, std::string> messages_in_body(std::string body);

// The messages of an event's data, as a body's: the data lines read as one JSON text, or, when
// that is not JSON, each line on its own. Data that is not JSON gives none.
std::vector<base::PeerMessage> messages_in_event(std::string data);

// "no response with id {}": no message answers request `id`.
std::string no_response(std::int64_t id);

// True when `message` answers request `id`: it has no "method", and its "id" is that integer (not
// the same number as a string, nor 2.0).
bool answers(const Json& message, std::int64_t id);

// True when `message` is a request of the application's, which the client must answer.
bool is_request(const base::PeerMessage& message);

// The client's response to `request`, as text, its id exactly as it came: an empty result for
// "ping", and "Method not found" (-32601) for anything else, the client offering no capabilities.
std::string response_to(const base::PeerMessage& request);

} // namespace selmo::suite
