// The JSON reader (simdjson's quick road, then the library's reader) and the streaming writer
// against the JSON library itself. What either road takes must be what the library reads, kind
// of every number and order of every member included; write_json must give to_text's bytes for
// any value, strings that are not UTF-8 and doubles of any bit pattern among them. A value the
// compact reader takes must be one the library reads and to_text writes back byte for byte, and
// a reply read with its structured content cut out must go out as the tree of it does, or fail
// with the same description.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "base/json.hpp"
#include "base/json_compact.hpp"
#include "base/json_simd.hpp"
#include "base/json_writer.hpp"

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

class StringSink final : public JsonSink {
  public:
    void put(std::string_view piece) override { text.append(piece); }
    std::string text;
};

void expect_written_as_to_text(const Json& value) {
    StringSink sink;
    write_json(value, sink);
    FUZZ_CHECK(sink.text == to_text(value), "write_json gives to_text's bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto quick = read_simd(text, 0);
    if (quick) {
        // The library stops at a NUL byte, so it can only judge text without one.
        FUZZ_CHECK(text.find('\0') == std::string_view::npos, "text with a NUL byte is refused");
        const Json reference = Json::parse(text, nullptr, false);
        FUZZ_CHECK(!reference.is_discarded(), "what the quick reader takes, the library takes");
        FUZZ_CHECK(same(*quick, reference), "the quick reader reads as the library reads");
        expect_written_as_to_text(*quick);
    }
    const auto read = parse_json(text);
    if (read) {
        FUZZ_CHECK(text.find('\0') == std::string_view::npos, "text with a NUL byte is refused");
        FUZZ_CHECK(!text.starts_with("\xEF\xBB\xBF"), "a byte order mark is refused");
        const Json reference = Json::parse(text, nullptr, false);
        FUZZ_CHECK(!reference.is_discarded(), "what the reader takes, the library takes");
        FUZZ_CHECK(same(*read, reference), "the reader reads as the library reads");
    } else if (quick) {
        FUZZ_CHECK(false, "what the quick road takes, the reader takes");
    }

    std::vector<std::uint8_t> copy;
    if (const auto length = copy_compact_value(text, k_max_json_depth, &copy)) {
        const std::string_view value = text.substr(0, *length);
        FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(copy.data()), copy.size()) == value,
                   "the compact reader copies the value's bytes");
        const Json reference = Json::parse(value, nullptr, false);
        FUZZ_CHECK(!reference.is_discarded(), "what the compact reader takes, the library takes");
        FUZZ_CHECK(to_text(reference) == value, "what the compact reader takes, to_text writes back");
    }
    const auto cut = parse_peer_json(text, 0, nullptr, 0);
    const auto tree = parse_peer_json(text, 0, nullptr, static_cast<std::size_t>(-1));
    FUZZ_CHECK(cut.has_value() == tree.has_value(), "the cut road takes what the tree's road takes");
    if (cut && tree) {
        StringSink sink;
        write_json(*cut, sink);
        FUZZ_CHECK(sink.text == to_text(*tree), "the cut road writes what the tree's road writes");
    } else if (!cut && !tree) {
        FUZZ_CHECK(cut.error() == tree.error(), "the cut road describes a fault as the tree's road");
    }

    // Text of any kind as a string and as a member name, and the first eight bytes as a double.
    expect_written_as_to_text(Json(std::string(text)));
    Json object = Json::object();
    object[std::string(text)] = Json::array({std::string(text), nullptr, -0.0});
    expect_written_as_to_text(object);
    if (size >= sizeof(double)) {
        double number = 0;
        std::memcpy(&number, data, sizeof number);
        expect_written_as_to_text(Json(number));
    }
    return 0;
}
