// parse on any reply. The input is three parts: the content type up to the first line
// feed, the request id in decimal up to the second, and the body after it.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "suite/reply.hpp"

namespace {

// The next line of `input` (without its line feed), consumed; all of it when there is none.
std::string_view take_line(std::string_view& input) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view content_type = take_line(input);
    const std::string_view id_text = take_line(input);
    std::int64_t id = 1;
    std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    const std::string_view body = input;

    const auto answer = parse(content_type, body, id);
    if (content_type == "application/json" && body.find('\0') != std::string_view::npos) {
        // No JSON text holds a raw NUL byte.
        FUZZ_CHECK(!answer && answer.error().starts_with("response is not JSON ("),
                   "a JSON body with a NUL byte is not JSON");
    }
    if (!answer) {
        const std::string& error = answer.error();
        FUZZ_CHECK(error.starts_with("response is not JSON (") ||
                       error == "no response with id " + std::to_string(id),
                   "a failure is one of the two reply messages");
        return 0;
    }
    // The answer is a response to this very request: an object, no "method", an integer id.
    const Json& message = answer->json;
    FUZZ_CHECK(message.is_object(), "the answer is an object");
    FUZZ_CHECK(!message.contains("method"), "a server request never answers");
    const auto found = message.find("id");
    FUZZ_CHECK(found != message.end(), "the answer carries an id");
    FUZZ_CHECK(found->is_number_integer(), "the answer's id is an integer");
    if (found->is_number_unsigned()) {
        FUZZ_CHECK(id >= 0 && found->get<std::uint64_t>() == static_cast<std::uint64_t>(id),
                   "the answer's id is the request's");
    } else {
        FUZZ_CHECK(found->get<std::int64_t>() == id, "the answer's id is the request's");
    }
    // What a verb does with it next: write it out.
    (void)to_text(message);
    (void)answer->structured.string_member("path");
    return 0;
}
