#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "suite/failure.hpp"
#include "suite/routing.hpp"
#include "verbs/plan.hpp"

namespace selmo::verbs {

// Hints: a line for a person that follows a failure's message and says what to try. Each is the
// line's text without its "hint: "; Output::failure shows it, to a person at a terminal only.

// After an unknown verb: "did you mean 'status'?" when a verb of the table is close to `typed`
// (letter case aside, at most one letter added, dropped, changed or two swapped for a verb of up
// to four letters, two for a longer one), the closest and then the first in the table; none when
// no verb is that close.
std::optional<std::string> unknown_verb_hint(std::string_view typed);

// After `plan`'s call, made on the application `route` chose, failed with `failure`, by what went
// wrong (the first that applies):
// - routed, the home application not reachable and the one chosen not listing the tool: "the
//   {home} offers {tool}, and it is not reachable \u2014 {start hint}";
// - the application not reachable at an address an environment variable set: "{VARIABLE} set
//   the {name}'s address: {url}";
// - the time-out: "no answer within {N} seconds; --timeout SECS allows longer";
// - the application answered that the call failed, and one of the plan's paths is relative and
//   names a file from the current folder: "the application reads relative paths from its own
//   folder; try {absolute path}", for the first such path.
// None otherwise.
std::optional<std::string> call_hint(const CallPlan& plan, const suite::Failure& failure,
                                     const suite::Route& route);

} // namespace selmo::verbs
