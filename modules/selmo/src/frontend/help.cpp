#include "frontend/help.hpp"

namespace selmo::cli {

// The help text is a contract: em dashes, no trailing blanks. The verb table's rows give the
// lines between the head and the paragraph.
namespace {

constexpr std::string_view k_head =
    "brovik-selmo \u2014 Quenda Selmo video suite (studio = generation, editor = editing)\n"
    "\n";

constexpr std::string_view k_common = R"HELP(
  common: --json machine-readable, --timeout SECS (renders default 900)
  projects are named documents that OUTLIVE a render: save one, render it, then
  re-open and hand-edit it in the app's Assemble editor and render again
  routable verbs (compose/edit/stitch/duration) go to whichever installed app
  advertises the tool; --app swift|tauri forces one
  compose sugar: a top-level "aspect" (9:16|16:9|1:1) fills width/height;
  fps 30 + crf 20 are injected when missing.
)HELP";

} // namespace

std::string help_text(std::span<const std::string_view> verb_lines) {
    std::string text(k_head);
    for (const std::string_view lines : verb_lines) {
        text += lines;
    }
    return text += k_common;
}

std::string_view description_line() {
    return "selmo \u2014 Quenda Selmo video suite: generate/render/edit via the installed app(s) "
           "(studio :9476, editor :9477)";
}

} // namespace selmo::cli
