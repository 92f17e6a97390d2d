// Reading a reply into the application's messages, on any reply. The input is three parts: the
// content type up to the first line feed, the request id in decimal up to the second, and the
// body after it. A body is read as an event stream or as JSON, as its content type says, and then
// as the other: the same bytes as a body and as an event's data give the same messages.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/peer_message.hpp"
#include "check.hpp"
#include "selmo_names.hpp"
#include "suite/event_stream.hpp"
#include "suite/messages.hpp"

namespace {

// The next line of `input` (without its line feed), consumed; all of it when there is none.
std::string_view take_line(std::string_view& input) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

std::vector<PeerMessage> stream_messages(std::string_view body) {
    std::vector<PeerMessage> messages;
    EventStream stream([&](Event event) {
        if (!event.data) {
            return;
        }
        for (auto& message : messages_in_event(std::move(*event.data))) {
            messages.push_back(std::move(message));
        }
    });
    stream.feed(body);
    stream.finish();
    return messages;
}

bool same_messages(const std::vector<PeerMessage>& a, const std::vector<PeerMessage>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].value != b[i].value || a[i].structured != b[i].structured ||
            a[i].request_id != b[i].request_id) {
            return false;
        }
    }
    return true;
}

void check_messages(const std::vector<PeerMessage>& messages, std::int64_t id,
                    std::string_view body) {
    bool answered = false;
    for (const auto& message : messages) {
        FUZZ_CHECK(message.value.is_object(), "every message is an object");
        if (is_request(message)) {
            // The response carries the id as it came: JSON text whose value is the request's.
            const auto response = parse_peer_json(response_to(message));
            FUZZ_CHECK(response.has_value(), "a response is JSON");
            FUZZ_CHECK(response->is_object() && response->contains("id"), "a response has an id");
            const auto id_value = parse_peer_json(*message.request_id);
            FUZZ_CHECK(id_value && *id_value == (*response)["id"],
                       "the response's id is the request's id");
            FUZZ_CHECK(body.find(*message.request_id) != std::string_view::npos,
                       "the request's id is quoted as the body wrote it");
            FUZZ_CHECK(!answers(message.value, id), "a request never answers");
        }
        if (!answered && answers(message.value, id)) {
            answered = true;
            const auto found = message.value.find("id");
            FUZZ_CHECK(found != message.value.end() && found->is_number_integer(),
                       "an answer's id is an integer");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view content_type = take_line(input);
    const std::string_view id_text = take_line(input);
    std::int64_t id = 1;
    std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    const std::string body(input);

    if (is_event_stream(content_type)) {
        check_messages(stream_messages(body), id, body);
    }
    const auto messages = messages_in_body(body);
    if (!messages) {
        FUZZ_CHECK(messages.error().starts_with("response is not JSON ("),
                   "a body that cannot be read says so");
        FUZZ_CHECK(messages.error().ends_with("): " + body), "and quotes the body whole");
        return 0;
    }
    FUZZ_CHECK(body.find('\0') == std::string::npos, "no JSON text holds a NUL byte");
    check_messages(*messages, id, body);
    if (body.find_first_of("\r\n") == std::string::npos) {
        // One line of data is read as the same body would be.
        FUZZ_CHECK(same_messages(*messages, messages_in_event(body)),
                   "the same bytes as a body and as an event give the same messages");
    }
    return 0;
}
