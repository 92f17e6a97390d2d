// The event-stream reader fed in pieces. The first input byte seeds the cut points; the rest is
// the body. Whatever the cuts, the events must be those of feeding the body at once; and a body
// with "\n" line ends must read the same with "\r\n" ones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.hpp"
#include "selmo_names.hpp"
#include "suite/event_stream.hpp"

namespace {

// Each event (its id and its data), then the last id the stream carried and its retry.
struct Read {
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> events;
    std::optional<std::string> last_id;
    std::optional<std::uint64_t> retry;

    bool operator==(const Read&) const = default;
};

// Feeds `body` in pieces whose lengths come from `next_length`, then finishes.
template <class NextLength> Read read_in_pieces(std::string_view body, NextLength next_length) {
    Read got;
    EventStream stream(
        [&](Event event) { got.events.emplace_back(std::move(event.id), std::move(event.data)); });
    while (!body.empty()) {
        const std::size_t length = std::min(body.size(), next_length());
        stream.feed(body.substr(0, length));
        body.remove_prefix(length);
    }
    stream.finish();
    got.last_id = stream.last_id();
    got.retry = stream.retry();
    return got;
}

Read read_whole(std::string_view body) {
    return read_in_pieces(body, [&] { return body.size(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::uint32_t state = data[0] * 2654435761u + 1;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    const Read whole = read_whole(body);
    for (const auto& [id, event_data] : whole.events) {
        FUZZ_CHECK(!event_data || event_data->find('\r') == std::string::npos,
                   "no event's data holds a line end");
    }

    // Cuts anywhere, empty pieces included, mostly short with the odd long one.
    const Read random = read_in_pieces(body, [&]() -> std::size_t {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 7) == 0 ? state % 257 : state % 5;
    });
    FUZZ_CHECK(random == whole, "random pieces give the events of the whole body");

    const Read bytes = read_in_pieces(body, [] { return std::size_t{1}; });
    FUZZ_CHECK(bytes == whole, "one byte at a time gives the events of the whole body");

    if (body.find('\r') == std::string_view::npos) {
        std::string crlf;
        for (const char c : body) {
            crlf += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
        }
        FUZZ_CHECK(read_whole(crlf) == whole, "\"\\r\\n\" line ends read as \"\\n\" ones");
    }
    return 0;
}
