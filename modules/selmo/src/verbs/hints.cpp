#include "verbs/hints.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/text.hpp"
#include "verbs/table.hpp"

namespace selmo::verbs {

namespace {

// How far a typed verb may be from a known one to be taken for a slip: on a short verb two
// edits would make almost any word close.
std::size_t slips_allowed(std::string_view verb) {
    return verb.size() <= 4 ? 1 : 2;
}

// The absolute path of `typed` when it is relative and names a file from the current folder.
std::optional<std::string> here(const std::string& typed) {
    if (typed.empty() || typed.front() == '/') {
        return std::nullopt;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(typed, error)) {
        return std::nullopt;
    }
    const std::filesystem::path whole = std::filesystem::absolute(typed, error);
    if (error) {
        return std::nullopt;
    }
    // The current folder as the system gives it has no links in it, so "." and ".." are read
    // lexically without changing which file the path names.
    return whole.lexically_normal().string();
}

} // namespace

std::optional<std::string> unknown_verb_hint(std::string_view typed) {
    const Verb* closest = nullptr;
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (const Verb& verb : verb_table()) {
        // A text far longer or shorter than every verb costs no table of distances.
        const std::size_t longer = std::max(typed.size(), verb.name.size());
        const std::size_t shorter = std::min(typed.size(), verb.name.size());
        if (longer - shorter > slips_allowed(verb.name)) {
            continue;
        }
        const std::size_t distance = base::edit_distance(typed, verb.name);
        if (distance <= slips_allowed(verb.name) && distance < best) {
            closest = &verb;
            best = distance;
        }
    }
    if (closest == nullptr) {
        return std::nullopt;
    }
    return "did you mean '" + std::string(closest->name) + "'?";
}

std::optional<std::string> call_hint(const CallPlan& plan, const suite::Failure& failure,
                                     const suite::Route& route) {
    using Kind = suite::Failure::Kind;
    if (route.home_missed) {
        const suite::Suite home = suite::suite_for(plan.home);
        return "the " + home.name + " offers " + std::string(plan.tool) +
               ", and it is not reachable \u2014 " + home.hint;
    }
    if (failure.kind == Kind::not_reachable) {
        if (const auto variable = suite::address_variable(route.app)) {
            const suite::Suite chosen = suite::suite_for(route.app);
            return std::string(*variable) + " set the " + chosen.name + "'s address: " + chosen.url;
        }
        return std::nullopt;
    }
    if (failure.kind == Kind::timed_out) {
        return "no answer within " + std::to_string(plan.timeout) +
               (plan.timeout == 1 ? " second" : " seconds") + "; --timeout SECS allows longer";
    }
    // Only an application that heard the call and answered has told anything of its paths.
    if (failure.kind != Kind::tool_error && failure.kind != Kind::rpc_error) {
        return std::nullopt;
    }
    for (const std::string& path : plan.paths) {
        if (const auto whole = here(path)) {
            return "the application reads relative paths from its own folder; try " + *whole;
        }
    }
    return std::nullopt;
}

} // namespace selmo::verbs
