// Timeline completion on any document: the document's own members keep their values, the
// member order is the documented one, and completing twice changes nothing more.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "check.hpp"
#include "selmo_names.hpp"
#include "verbs/verbs.hpp"

namespace {

// The member names in the order the object iterates them; the order check compares two such lists.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// The member order after completion: "aspect" gives its place to the last member, then the
// missing frame members follow in their fixed order.
std::vector<std::string> expected_keys(const Json& original) {
    std::vector<std::string> keys = keys_of(original);
    // The last member takes the slot "aspect" held and the end is dropped: keys {a, aspect, b, c}
    // become {a, c, b}; when "aspect" is itself last, it is copied onto itself and then popped.
    if (const auto at = std::ranges::find(keys, "aspect"); at != keys.end()) {
        *at = keys.back();
        keys.pop_back();
    }
    // Only names the document lacks are appended, so a document that already has "fps" keeps it at
    // its own place.
    for (const char* added : {"width", "height", "fps", "crf"}) {
        if (std::ranges::find(keys, added) == keys.end()) {
            keys.emplace_back(added);
        }
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) {
        return 0;
    }
    const Json& original = *parsed;
    // A copy is completed so that `original` stays untouched for comparison.
    Json completed = original;
    complete_timeline(completed);
    if (!original.is_object()) {
        FUZZ_CHECK(completed == original, "a timeline that is not an object is left alone");
        return 0;
    }

    for (const auto& [key, value] : original.items()) {
        if (key == "aspect") {
            continue;
        }
        const auto found = completed.find(key);
        FUZZ_CHECK(found != completed.end() && *found == value, "own members keep their values");
    }
    FUZZ_CHECK(!completed.contains("aspect"), "the aspect member is taken out");
    FUZZ_CHECK(keys_of(completed) == expected_keys(original),
               "members are in the documented order");

    // The size defaults to 1080 by 1920; an aspect string of "16:9" gives 1920 by 1080 and "1:1"
    // gives 1080 by 1080, while any other aspect, or one that is not a string, keeps the default.
    int width = 1080;
    int height = 1920;
    if (const auto aspect = original.find("aspect");
        aspect != original.end() && aspect->is_string()) {
        if (*aspect == "16:9") {
            width = 1920;
            height = 1080;
        } else if (*aspect == "1:1") {
            height = 1080;
        }
    }
    const struct {
        const char* key;
        int value;
    } k_added[] = {{"width", width}, {"height", height}, {"fps", 30}, {"crf", 20}};
    for (const auto& added : k_added) {
        // Members the original already had were checked above to keep their own values, so only
        // the missing ones are held to the defaults.
        if (!original.contains(added.key)) {
            FUZZ_CHECK(completed[added.key] == added.value, "a missing member gets its default");
        }
    }

    // A second completion of the completed document must be a no-op.
    Json twice = completed;
    complete_timeline(twice);
    FUZZ_CHECK(twice == completed, "completing again changes nothing");
    return 0;
}
