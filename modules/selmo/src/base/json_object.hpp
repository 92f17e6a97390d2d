#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <numeric>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace selmo::base {

// Finds the repeated names among `count` members of one object, read from text in order, member
// i named name(i) (a string_view): calls repeat(i, first) for each member i whose name member
// `first` < i had first, in increasing i for each `first`. Returns whether any name repeats. At
// worst n log n in the number of members, and four bytes a member of memory.
template <class NameOf, class Repeat>
bool for_each_repeated_name(std::size_t count, NameOf name, Repeat repeat) {
    bool any = false;
    // Small objects, nearly all of them, compare names pairwise, with no memory at all.
    constexpr std::size_t k_small = 16;
    if (count <= k_small) {
        for (std::size_t i = 1; i < count; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (name(j) == name(i)) {
                    repeat(i, j);
                    any = true;
                    break;
                }
            }
        }
        return any;
    }
    // Large ones sort their member indexes by name, then place: n log n whatever the names are,
    // where a hash table could be made to collide by a hostile peer.
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        throw std::bad_alloc();
    }
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
        const std::string_view x = name(a);
        const std::string_view y = name(b);
        return x < y || (x == y && a < b);
    });
    for (std::size_t at = 1, first = 0; at < count; ++at) {
        if (name(order[at]) != name(order[first])) {
            first = at;
            continue;
        }
        repeat(order[at], order[first]);
        any = true;
    }
    return any;
}

// Settles repeated names in the members of one object, read from text in order as (name,
// value) pairs, the way the library's reader does: a repeated name keeps the place of its first
// occurrence and takes the value of its last. Both readers and the writers settle names by
// for_each_repeated_name, so that they agree. The settled members end up at the front of
// `members`, in order; returns how many there are.
template <class Name, class Value>
std::size_t settle_repeated_names(std::span<std::pair<Name, Value>> members) {
    const std::size_t count = members.size();
    std::vector<bool> dropped;
    const auto name = [&](std::size_t i) { return std::string_view(members[i].first); };
    const bool any = for_each_repeated_name(count, name, [&](std::size_t i, std::size_t first) {
        dropped.resize(count);
        dropped[i] = true;
        members[first].second = std::move(members[i].second);
    });
    if (!any) {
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
