#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/raw_json.hpp"

namespace selmo::base {

// One message a peer sent (a request, a notification or a response), with the structured
// content of its result apart from its tree: the program hands that value on to its output and
// never looks into it, so it is held as text (RawJson), a fraction of its tree.
struct PeerMessage {
    // The message; its "result", when an object, without "structuredContent".
    Json value;
    // That member's value as read; null when there was none.
    RawJson structured;
    // For a request of the peer's (an object with a string "method" and an "id" that is a string
    // or a number), that id exactly as the peer's text wrote it, for the response to carry; nullopt
    // for any other message.
    std::optional<std::string> request_id;

    bool operator==(const PeerMessage& other) const = default;
};

// The messages of one text a peer sent: the members of a batch in order, or the one value the
// text is when it is not a batch.
struct PeerMessages {
    std::vector<PeerMessage> messages;
    // The text was an array.
    bool batch = false;
};

// Why a peer's text could not be read, as parse_peer_json describes it, and the text itself,
// given back for a message that quotes it.
struct PeerFault {
    std::string description;
    std::string text;
};

// Reads a peer's text as parse_peer_json does, the tree of each message split as PeerMessage
// says, in memory bounded by a small multiple of the text whatever it holds: with simdjson's
// document (read_simd_messages) when that holds at most one and a half bytes more for each byte
// of the text (long strings, mostly) or the text is short, else with the library's reader, event
// by event (read_library_messages), which holds nothing of a value but its text. The text is
// taken over: a large value read from it may be held in its buffer, so that a large reply is
// never held twice. Fails as parse_peer_json does, the text given back.
std::expected<PeerMessages, PeerFault> read_peer_messages(std::string text);

// `message`, a message of the tree parse_peer_json reads, split as read_peer_messages splits it
// (its request_id aside, which only its text has).
PeerMessage split_structured(Json message);

// True when `message` has the form of a request: a string "method" and an "id" that is a string
// or a number.
bool is_request_shaped(const Json& message);

} // namespace selmo::base
