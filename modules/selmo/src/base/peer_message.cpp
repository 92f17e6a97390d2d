#include "base/peer_message.hpp"

#include <new>
#include <utility>

#include "base/json_library.hpp"
#include "base/json_simd.hpp"

namespace selmo::base {

namespace {

// Reads one text, with simdjson where it can and with the library's reader otherwise. `text` is
// taken over only when simdjson reads it.
std::expected<PeerMessages, std::string> read_messages(std::string& text) {
    try {
        if (auto quick = read_simd_messages(text)) {
            return std::move(*quick);
        }
        auto tree = read_with_library(text);
        if (!tree) {
            return std::unexpected(std::move(tree.error()));
        }
        PeerMessages out;
        out.batch = tree->is_array();
        if (!out.batch) {
            out.messages.push_back(split_structured(std::move(*tree)));
            return out;
        }
        for (auto& message : *tree) {
            out.messages.push_back(split_structured(std::move(message)));
        }
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string(k_json_no_memory));
    }
}

} // namespace

std::expected<PeerMessages, PeerFault> read_peer_messages(std::string text) {
    auto messages = read_peer_text(text, read_messages);
    if (!messages) {
        return std::unexpected(PeerFault{std::move(messages.error()), std::move(text)});
    }
    return std::move(*messages);
}

PeerMessage split_structured(Json message) {
    PeerMessage out;
    if (message.is_object()) {
        const auto result = message.find("result");
        if (result != message.end() && result->is_object()) {
            if (const auto found = result->find("structuredContent"); found != result->end()) {
                out.structured = RawJson::written(*found);
                result->erase(found);
            }
        }
    }
    out.json = std::move(message);
    return out;
}

} // namespace selmo::base
