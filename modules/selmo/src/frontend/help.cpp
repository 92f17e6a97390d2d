#include "frontend/help.hpp"

// The help text is a contract: 25 lines, em dashes, no trailing blanks.
namespace {

// Starts after the raw string's first line feed.
constexpr std::string_view k_help = R"HELP(
brovik-selmo — Quenda Selmo video suite (studio = generation, editor = editing)

  status                                  which suites are up (+ render engine)
  project save <storyboard.json|-> --name NAME [--id ID]  upsert a named project
  project list                            saved video projects (+ last render)
  project open <id-or-name>               stage it in the app's Assemble editor
  render <storyboard.json|->  [--draft]   storyboard -> finished narrated mp4 (studio)
  render --project <id-or-name>           re-render a saved project as it stands
  compose <timeline.json|->               clip timeline -> mp4 (editor render_video)
  edit <file> [--gallery-id ID] [--trim-start MS] [--trim-end MS]
              [--speed X] [--overlay '{json}']... [--label TEXT]   (editor)
  stitch <img|clip>... [--audio F] [--seconds N] [--width W] [--height H] [--fps N]
  image|video|music "prompt" [--model M] [--duration S] [--aspect R]   (studio)
  tts "text" [--voice V] [--local] [--rate R]                           (studio)
  gallery [--type image|video|audio] [--limit N]                        (studio)
  import <file>... [--type T] [--note TEXT]                             (studio)
  duration <audio-file>                                                 (editor)

  common: --json machine-readable, --timeout SECS (renders default 900)
  projects are named documents that OUTLIVE a render: save one, render it, then
  re-open and hand-edit it in the app's Assemble editor and render again
  routable verbs (compose/edit/stitch/duration) go to whichever installed app
  advertises the tool; --app swift|tauri forces one
  compose sugar: a top-level "aspect" (9:16|16:9|1:1) fills width/height;
  fps 30 + crf 20 are injected when missing.
)HELP";

} // namespace

std::string_view help_text() {
    return k_help.substr(1);
}

std::string_view description_line() {
    return "selmo \u2014 Quenda Selmo video suite: generate/render/edit via the installed app(s) "
           "(studio :9476, editor :9477)";
}
