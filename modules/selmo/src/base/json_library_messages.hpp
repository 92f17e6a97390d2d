#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/peer_message.hpp"

namespace selmo::base {

// Reads a peer's messages as read_simd_messages does, with the library's reader (read_events):
// any text, a fault described as read_with_library describes it. The structured content of each
// result is written as it is read (RawJsonBuilder), and nothing is held of any other value beyond
// the tree of its message, so that the memory taken does not grow with the number of values. A
// request's id is quoted from `sent`, the text as the peer sent it, which may differ from `text`
// only where `text` has its lone surrogate escapes replaced (replace_lone_surrogates), byte for
// byte.
std::expected<PeerMessages, std::string> read_library_messages(std::string_view text,
                                                               std::string_view sent);

} // namespace selmo::base
