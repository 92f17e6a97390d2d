#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/peer_message.hpp"
#include "suite/exchange.hpp"

// True when `message` answers request `id`: it has no "method", and its "id" is that integer
// (not the same number as a string, nor 2.0).
bool answers(const Json& message, std::int64_t id);

// Hands `each` every message of `value`: the members of a batch (an array) one by one, in
// order, or else `value` itself.
void each_message(PeerMessage&& value, const std::function<void(PeerMessage&&)>& each);

// The client's response to a request from the application, as text, the id exactly as it came:
// an empty result for "ping", and "Method not found" (-32601) for anything else, the client
// offering no capabilities. Nothing for a message that is no request (no string "method", or an
// "id" that is neither a string nor a number).
std::optional<std::string> response_to(const Json& message);

// Finds the message answering `id` in a JSON or event-stream reply. Fails with
// "response is not JSON ({}): {}" or "no response with id {}". `readable_after` is how many
// bytes after `body` may be read, which spares a large body a copy (see parse_json).
std::expected<PeerMessage, std::string> parse(std::string_view content_type, std::string_view body,
                                              std::int64_t id, std::size_t readable_after = 0);

// The message in `reply` that answers `id`: the one its event stream ended with, or else the
// one its body holds (the body is given up as it is read). Fails as parse does. The responses to
// requests the body holds are added to `responses`, when given.
std::expected<PeerMessage, std::string> answer_in(Reply&& reply, std::int64_t id,
                                                  std::vector<std::string>* responses = nullptr);
