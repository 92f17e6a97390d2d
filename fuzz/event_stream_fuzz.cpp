// The event-stream reader fed in pieces. The first input byte seeds the cut points; the rest is
// the body. Whatever the cuts, the messages must be those of feeding the body at once; and a
// body with "\n" line ends must read the same with "\r\n" ones.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "suite/event_stream.hpp"

namespace {

using Messages = std::vector<PeerMessage>;

// Feeds `body` in pieces whose lengths come from `next_length`, then finishes.
template <class NextLength> Messages read_in_pieces(std::string_view body, NextLength next_length) {
    Messages got;
    EventStream stream([&](PeerMessage&& message) { got.push_back(std::move(message)); });
    while (!body.empty()) {
        const std::size_t length = std::min(body.size(), next_length());
        stream.feed(body.substr(0, length));
        body.remove_prefix(length);
    }
    stream.finish();
    return got;
}

Messages read_whole(std::string_view body) {
    Messages got;
    EventStream stream([&](PeerMessage&& message) { got.push_back(std::move(message)); });
    stream.feed(body);
    stream.finish();
    return got;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::uint32_t state = data[0] * 2654435761u + 1;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    const Messages whole = read_whole(body);

    // Cuts anywhere, empty pieces included, mostly short with the odd long one.
    const Messages random = read_in_pieces(body, [&]() -> std::size_t {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 7) == 0 ? state % 257 : state % 5;
    });
    FUZZ_CHECK(random == whole, "random pieces give the messages of the whole body");

    const Messages bytes = read_in_pieces(body, [] { return std::size_t{1}; });
    FUZZ_CHECK(bytes == whole, "one byte at a time gives the messages of the whole body");

    if (body.find('\r') == std::string_view::npos) {
        std::string crlf;
        for (const char c : body) {
            crlf += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
        }
        FUZZ_CHECK(read_whole(crlf) == whole, "\"\\r\\n\" line ends read as \"\\n\" ones");
    }
    return 0;
}
