#pragma once

#include <expected>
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
    Json json;
    // That member's value as read; null when there was none.
    RawJson structured;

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
// says. The text is taken over: it is read where it stands when the string has room after it
// for the reader's padding, and its buffer then holds a large value read from it (see
// read_simd_messages), so that a large reply is never held twice. Fails as parse_peer_json
// does, the text given back.
std::expected<PeerMessages, PeerFault> read_peer_messages(std::string text);

// `message`, a message of the tree parse_peer_json reads, split as read_peer_messages splits it.
PeerMessage split_structured(Json message);

} // namespace selmo::base
