#include "selmo_names.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/text.hpp"

TEST(Text, EditDistanceCountsEditsLetterCaseAside) {
    const struct {
        const char* a;
        const char* b;
        std::size_t want;
    } k_cases[] = {
        {"", "", 0},
        {"", "tts", 3},
        {"status", "status", 0},
        {"STATUS", "status", 0},
        {"statsu", "status", 1},  // two neighbours swapped
        {"imgae", "image", 1},    // swapped
        {"gallry", "gallery", 1}, // a letter dropped
        {"gallerry", "gallery", 1},
        {"staus", "status", 1},
        {"stat", "status", 2},
        {"rendre", "render", 1},
        {"xyz", "tts", 3},
        {"frob", "edit", 4},
        {"ab", "ba", 1},
        // Optimal string alignment: a swapped pair is not edited again.
        {"ca", "abc", 3},
        {"caf\xc3\xa9", "cafe", 2}, // bytes, not characters
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(c.want, edit_distance(c.a, c.b));
        EXPECT_EQ(c.want, edit_distance(c.b, c.a));
    }
}
