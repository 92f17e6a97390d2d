#pragma once

#include <span>
#include <string_view>

#include "verbs/plan.hpp"

// Every verb; the status report lists the routed ones in this order.
std::span<const Verb> verb_table();

// The row of `name` (whole, case-sensitive), or null for an unknown verb.
const Verb* find_verb(std::string_view name);
