#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "verbs/plan.hpp"

namespace selmo::verbs {

// Hints: a line for a person that follows a failure's message and says what to try. Each is the
// line's text without its "hint: "; Output::failure shows it, to a person at a terminal only.

// After an unknown verb: "did you mean 'status'?" when a verb of the table is close to `typed`
// (letter case aside, at most one letter added, dropped, changed or two swapped for a verb of up
// to four letters, two for a longer one), the closest and then the first in the table; none when
// no verb is that close.
std::optional<std::string> unknown_verb_hint(std::string_view typed);

// After `plan`'s call failed at an application that was talked to (`reached`: the handshake was
// done): when one of the plan's paths is relative and names a file from the current folder, "the
// application reads relative paths from its own folder; try {absolute path}", for the first such
// path. None otherwise.
std::optional<std::string> call_hint(const CallPlan& plan, bool reached);

} // namespace selmo::verbs
