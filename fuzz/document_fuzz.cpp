// read_doc on any bytes, written to a file first. What it reads must be what the JSON library's
// own reader makes of the same text, up to the nesting limit, and must write out and read back
// unchanged.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "check.hpp"
#include "frontend/document.hpp"
#include "selmo_names.hpp"

namespace {

const std::string& scratch_path() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() /
                         ("selmo-fuzz-doc-" + std::to_string(::getpid()) + ".json"))
                            .string();
        std::atexit([] { std::remove(scratch_path().c_str()); });
        return p;
    }();
    return path;
}

// Depth of the deepest array or object, counted without recursion.
std::size_t depth_of(const Json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> pending = {{&root, 0}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) {
            continue;
        }
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *value) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string& path = scratch_path();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "the scratch file opens");
    FUZZ_CHECK(std::fwrite(text.data(), 1, text.size(), file) == text.size(), "it is written");
    std::fclose(file);

    const auto doc = read_doc(path);
    if (!is_valid_utf8(text)) {
        FUZZ_CHECK(!doc && doc.error() == "read " + path + ": stream did not contain valid UTF-8",
                   "text that is not UTF-8 is refused as such");
        return 0;
    }
    // JSON text has no raw NUL anywhere, not even in strings; the library's reader takes one
    // for the end of its input, so it cannot be the judge of such text.
    if (text.find('\0') != std::string_view::npos) {
        FUZZ_CHECK(!doc && doc.error().starts_with("input is not valid JSON: "),
                   "text with a NUL byte is not JSON");
        return 0;
    }
    // Nor is a byte order mark JSON, though the library's reader skips one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        FUZZ_CHECK(!doc &&
                       doc.error().starts_with("input is not valid JSON: parse error at line 1, "
                                               "column 1: syntax error - byte order mark"),
                   "a byte order mark is refused as such");
        return 0;
    }
    const Json reference = Json::parse(text, nullptr, false);
    if (reference.is_discarded() || depth_of(reference) > k_max_json_depth) {
        FUZZ_CHECK(!doc, "what the library refuses, or what nests too deep, is refused");
        FUZZ_CHECK(doc.error().starts_with("input is not valid JSON: ") && doc.error().size() > 25,
                   "the refusal says why");
        FUZZ_CHECK(doc.error().size() <= 1024 && doc.error().find('\n') == std::string::npos,
                   "the refusal is one short line, however long the document");
        return 0;
    }
    FUZZ_CHECK(doc.has_value(), "what the library reads within the limit is read");
    FUZZ_CHECK(*doc == reference, "it reads as the library reads it");
    const auto again = parse_json(to_text(*doc));
    FUZZ_CHECK(again && *again == *doc, "it writes out and reads back unchanged");
    return 0;
}
