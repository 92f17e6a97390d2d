#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace selmo::base {

// Settles repeated names in the members of one object, read from text in order as (name,
// value) pairs, the way the library's reader does: a repeated name keeps the place of its first
// occurrence and takes the value of its last. Both readers and the writer settle names here, so
// that they agree. The settled members end up at the front of `members`, in order; returns how
// many there are. At worst n log n in the number of members.
template <class Name, class Value>
std::size_t settle_repeated_names(std::span<std::pair<Name, Value>> members) {
    const std::size_t count = members.size();
    const auto name = [&](std::size_t i) { return std::string_view(members[i].first); };
    // Small objects, nearly all of them, compare names pairwise. Large ones sort their member
    // indexes by name once: n log n whatever the names are, where a hash table could be made to
    // collide by a hostile peer.
    constexpr std::size_t k_small = 16;
    std::vector<std::size_t> first(count <= k_small ? 0 : count);
    if (count > k_small) {
        std::vector<std::size_t> order(count);
        for (std::size_t i = 0; i < count; ++i) {
            order[i] = i;
        }
        std::ranges::stable_sort(order, {}, name);
        for (std::size_t at = 0; at < count; ++at) {
            const bool starts_run = at == 0 || name(order[at - 1]) != name(order[at]);
            first[order[at]] = starts_run ? order[at] : first[order[at - 1]];
        }
    }
    const auto first_of = [&](std::size_t i) -> std::size_t {
        if (!first.empty()) {
            return first[i];
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (name(j) == name(i)) {
                return j;
            }
        }
        return i;
    };
    std::vector<bool> dropped;
    for (std::size_t i = 0; i < count; ++i) {
        if (const std::size_t owner = first_of(i); owner != i) {
            dropped.resize(count);
            dropped[i] = true;
            members[owner].second = std::move(members[i].second);
        }
    }
    if (dropped.empty()) {
        return count;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!dropped[i]) {
            if (kept != i) {
                members[kept] = std::move(members[i]);
            }
            ++kept;
        }
    }
    return kept;
}

} // namespace selmo::base
