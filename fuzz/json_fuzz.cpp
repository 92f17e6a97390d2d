// The JSON reader (simdjson, and the library's reader where simdjson refuses) and the one writer
// against the JSON library itself. What either road takes must be what the library reads, kind
// of every number and order of every member included; the writer must give the library's own
// bytes for any value, strings that are not UTF-8 and doubles of any bit pattern among them; and
// a peer's messages read with their structured content apart (RawJson, written straight from
// simdjson's document or from the library's reading events), by either road, must be the tree
// read whole, split, or fail with the same description.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/json_library_messages.hpp"
#include "base/json_simd.hpp"
#include "base/peer_message.hpp"
#include "check.hpp"
#include "selmo_names.hpp"

namespace {

// Equal values of equal kinds: 1, 1u and 1.0 differ here, and so do 0.0 and -0.0.
bool same(const Json& a, const Json& b) {
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !same(x.value(), y.value())) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

// `read` holds the messages of `tree`, split.
void expect_split(const PeerMessages& read, Json tree) {
    FUZZ_CHECK(read.batch == tree.is_array(), "a batch is read as a batch");
    std::vector<Json> split;
    if (tree.is_array()) {
        split = std::move(tree.get_ref<Json::array_t&>());
    } else {
        split.push_back(std::move(tree));
    }
    FUZZ_CHECK(split.size() == read.messages.size(), "every message is read");
    for (std::size_t i = 0; i < split.size(); ++i) {
        const PeerMessage want = split_structured(std::move(split[i]));
        FUZZ_CHECK(same(want.value, read.messages[i].value),
                   "a message is the tree of it, its structured content apart");
        FUZZ_CHECK(want.structured == read.messages[i].structured,
                   "the structured content is written as the tree of it is");
        FUZZ_CHECK(read.messages[i].request_id.has_value() == is_request_shaped(want.value),
                   "a request has its id");
    }
}

void expect_written_as_library(const Json& value) {
    FUZZ_CHECK(to_text(value) == value.dump(-1, ' ', false, Json::error_handler_t::replace),
               "the writer gives the library's bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto quick = read_simd(text);
    if (quick) {
        // The library stops at a NUL byte, so it can only judge text without one.
        FUZZ_CHECK(text.find('\0') == std::string_view::npos, "text with a NUL byte is refused");
        const Json reference = Json::parse(text, nullptr, false);
        FUZZ_CHECK(!reference.is_discarded(), "what simdjson takes, the library takes");
        FUZZ_CHECK(same(*quick, reference), "simdjson's road reads as the library reads");
        expect_written_as_library(*quick);
    }
    const auto read = parse_json(text);
    if (read) {
        FUZZ_CHECK(text.find('\0') == std::string_view::npos, "text with a NUL byte is refused");
        FUZZ_CHECK(!text.starts_with("\xEF\xBB\xBF"), "a byte order mark is refused");
        const Json reference = Json::parse(text, nullptr, false);
        FUZZ_CHECK(!reference.is_discarded(), "what the reader takes, the library takes");
        FUZZ_CHECK(same(*read, reference), "the reader reads as the library reads");
    } else if (quick) {
        FUZZ_CHECK(false, "what simdjson's road takes, the reader takes");
    }

    // Read from a string with no room after it (simdjson copies it) and from one with room
    // (simdjson reads it in place).
    for (const bool room : {false, true}) {
        std::string given(text);
        if (room) {
            given.reserve(given.size() + 64);
        }
        const auto messages = read_peer_messages(std::move(given));
        const auto tree = parse_peer_json(text);
        FUZZ_CHECK(messages.has_value() == tree.has_value(),
                   "the messages are read where the tree is read");
        if (messages && tree) {
            expect_split(*messages, *tree);
        } else if (!messages && !tree) {
            FUZZ_CHECK(messages.error().description == tree.error(),
                       "the messages' fault is described as the tree's");
            FUZZ_CHECK(messages.error().text == text, "the text of a fault is given back");
        }
    }
    // Each road on its own, on the text as it came.
    const auto tree = parse_json(text);
    const auto streamed = read_library_messages(text, text);
    FUZZ_CHECK(streamed.has_value() == tree.has_value(),
               "the library's road reads what the tree is read of");
    if (streamed && tree) {
        expect_split(*streamed, *tree);
    } else if (!streamed && !tree) {
        FUZZ_CHECK(streamed.error() == tree.error(), "the library's road describes the fault");
    }
    std::string given(text);
    if (const auto document = read_simd_messages(given)) {
        FUZZ_CHECK(tree.has_value(), "what the document's road takes, the tree takes");
        expect_split(*document, *tree);
    }

    // Text of any kind as a string and as a member name, and the first eight bytes as a double.
    expect_written_as_library(Json(std::string(text)));
    Json object = Json::object();
    object[std::string(text)] = Json::array({std::string(text), nullptr, -0.0});
    expect_written_as_library(object);
    if (size >= sizeof(double)) {
        double number = 0;
        std::memcpy(&number, data, sizeof number);
        expect_written_as_library(Json(number));
    }
    return 0;
}
