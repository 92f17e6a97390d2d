#pragma once

#include <span>
#include <string>
#include <string_view>

namespace selmo::cli {

// The help text: its head, then `verb_lines` in order (each one verb's lines, every line ended
// by a line feed), then the paragraph on the common options, projects and routing.
std::string help_text(std::span<const std::string_view> verb_lines);

// The one-line description for the host command, without a line feed.
std::string_view description_line();

} // namespace selmo::cli
