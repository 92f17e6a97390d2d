#include "base/text.hpp"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace selmo::base {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The one comparison of letters that ignores their case.
bool same_letter(char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
}

} // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, same_letter);
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rows of the table of distances between starts of `a` and of `b`: two back (for a
    // swap), the one before, and this one.
    std::vector<std::size_t> two_back(b.size() + 1);
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> now(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        before[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        now[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = same_letter(a[i - 1], b[j - 1]);
            now[j] = std::min({before[j] + 1, now[j - 1] + 1, before[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && same_letter(a[i - 1], b[j - 2]) &&
                same_letter(a[i - 2], b[j - 1])) {
                now[j] = std::min(now[j], two_back[j - 2] + 1);
            }
        }
        std::swap(two_back, before);
        std::swap(before, now);
    }
    return before[b.size()];
}

} // namespace selmo::base
