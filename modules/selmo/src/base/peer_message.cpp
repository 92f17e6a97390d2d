#include "base/peer_message.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "base/json_library_messages.hpp"
#include "base/json_simd.hpp"

namespace selmo::base {

namespace {

// simdjson's document costs up to 24 bytes for each ',', ':', '[' and '{' of a text (its index
// and its tape), besides a copy of its strings. The library's reader costs nothing for a value,
// but holds a string it reads twice over and reads it several times slower, and takes twice the
// instructions on a short text. A text is read as a document when that costs at most one and a
// half bytes for each of its bytes, or 1.5 MiB: mostly long strings, or short.
bool suits_document(std::string_view text) {
    constexpr std::size_t k_cost = 24;
    constexpr std::size_t k_small = std::size_t{1} << 20;
    std::size_t separators = 0;
    for (const char c : text) {
        separators += static_cast<std::size_t>(c == ',' || c == ':' || c == '[' || c == '{');
    }
    // The cost at most one and a half times the larger of the two.
    return 2 * k_cost * separators <= 3 * std::max(text.size(), k_small);
}

// Reads `text` as the messages read_peer_messages reads, ids quoted from `sent` (see
// read_library_messages). `text` is taken over only when the document reads it.
std::expected<PeerMessages, std::string> read_messages(std::string& text, std::string_view sent) {
    if (suits_document(text)) {
        if (auto quick = read_simd_messages(text)) {
            return std::move(*quick);
        }
    }
    return read_library_messages(text, sent);
}

} // namespace

std::expected<PeerMessages, PeerFault> read_peer_messages(std::string text) {
    try {
        auto messages = read_messages(text, text);
        if (messages) {
            return std::move(*messages);
        }
        // Rare enough to be looked for only once the text has failed; the id of a request is
        // still quoted from the text as it came, whose bytes keep their places.
        if (auto repaired = replace_lone_surrogates(text)) {
            if (auto second = read_messages(*repaired, text)) {
                return std::move(*second);
            }
        }
        return std::unexpected(PeerFault{std::move(messages.error()), std::move(text)});
    } catch (const std::bad_alloc&) {
        return std::unexpected(PeerFault{std::string(k_json_no_memory), std::move(text)});
    }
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
    out.value = std::move(message);
    return out;
}

bool is_request_shaped(const Json& message) {
    if (!message.is_object()) {
        return false;
    }
    const auto method = message.find("method");
    const auto id = message.find("id");
    return method != message.end() && method->is_string() && id != message.end() &&
           (id->is_string() || id->is_number());
}

} // namespace selmo::base
