#pragma once

#include <string_view>

// The help text, 25 lines, each ended by a line feed.
std::string_view help_text();

// The one-line description for the host command, without a line feed.
std::string_view description_line();
