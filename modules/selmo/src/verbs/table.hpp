#pragma once

#include <span>
#include <string_view>

#include "frontend/options.hpp"
#include "verbs/plan.hpp"

namespace selmo::verbs {

// Every verb; the help text lists them in this order, the status report the routed ones.
std::span<const Verb> verb_table();

// The row of `name` (whole, case-sensitive), or null for an unknown verb.
const Verb* find_verb(std::string_view name);

// The help text, with the rows' lines in the table's order.
std::string_view verb_help();

// Every option a verb reads: the common ones first, then each row's own, each name once.
std::span<const cli::OptionName> option_names();

} // namespace selmo::verbs
