/*
 * Holds the compile-time table of verbs that drives the command line. Each row ties a verb to its
 * planner or its own steps, its application and routing, its tools with their default time-outs,
 * the options it reads, and the argument members that hold paths. find_verb looks a row up by
 * name, verb_help joins the rows' help lines once, and option_names merges the common options with
 * each verb's own. The table's order is the help's order, and the first match wins.
 */
#include "verbs/table.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/help.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

namespace {

using Tools = std::initializer_list<Tool>;
using Names = std::span<const cli::OptionName>;
using Paths = std::span<const std::string_view>;

// A verb that calls one of `tools` on `home`, or, when `routed`, on whichever application
// advertises it, `home` first.
constexpr Verb row(bool routed, suite::App home, std::string_view name, std::string_view help,
                   Planner plan, Tools tools, Names options = {}, Paths paths = {}) {
    // Fields not given keep their defaults: steps stays null, so run_verb plans a call, and the
    // tool slots after those copied stay empty.
    Verb verb{.name = name,
              .help = help,
              .plan = plan,
              .home = home,
              .routed = routed,
              .options = options,
              .paths = paths};
    // More tools than a row holds do not compile: the table is made at compile time.
    std::ranges::copy(tools, verb.tools.begin());
    return verb;
}

// Names for a row's routed flag, so that a row reads k_home or k_routed instead of a bare bool.
constexpr bool k_home = false;
constexpr bool k_routed = true;
// k_value marks an option that carries a value; k_flag marks one that stands alone, such as
// --draft or --local.
constexpr bool k_value = true;
constexpr bool k_flag = false;

// The options each verb reads of its own.
constexpr cli::OptionName k_image[] = {{"--model", k_value}, {"--aspect", k_value}};
// Video reads both --aspect and --duration, matching plan_generate, which skips --aspect only for
// music and --duration only for image.
constexpr cli::OptionName k_video[] = {
    {"--model", k_value}, {"--aspect", k_value}, {"--duration", k_value}};
// Music has no --aspect, because plan_generate never reads it for music.
constexpr cli::OptionName k_music[] = {{"--model", k_value}, {"--duration", k_value}};
constexpr cli::OptionName k_tts[] = {
    {"--voice", k_value}, {"--local", k_flag}, {"--rate", k_value}};
// --draft is a flag, and plan_render refuses it together with --project.
constexpr cli::OptionName k_render[] = {
    {"--draft", k_flag}, {"--name", k_value}, {"--project", k_value}};
// project save reads --name and --id; project open falls back to --id when no target is given as a
// positional.
constexpr cli::OptionName k_project[] = {{"--name", k_value}, {"--id", k_value}};
// --overlay may be repeated, and plan_edit reads every value from options.overlays in order.
constexpr cli::OptionName k_edit[] = {{"--gallery-id", k_value}, {"--trim-start", k_value},
                                      {"--trim-end", k_value},   {"--speed", k_value},
                                      {"--overlay", k_value},    {"--label", k_value}};
constexpr cli::OptionName k_stitch[] = {{"--audio", k_value},
                                        {"--seconds", k_value},
                                        {"--width", k_value},
                                        {"--height", k_value},
                                        {"--fps", k_value}};
// --type appears for both gallery and import. option_names keeps one entry for it: gallery's,
// which comes first in the table.
constexpr cli::OptionName k_gallery[] = {{"--type", k_value}, {"--limit", k_value}};
constexpr cli::OptionName k_import[] = {{"--type", k_value}, {"--note", k_value}};

// Each verb's lines of the help text.
constexpr std::string_view k_status_help =
    "  status                                  which suites are up (+ render engine)\n";
// The three sub-verbs share one help string, one line each, and every help string ends with its
// own newline.
constexpr std::string_view k_project_help =
    "  project save <storyboard.json|-> --name NAME [--id ID]  upsert a named project\n"
    "  project list                            saved video projects (+ last render)\n"
    "  project open <id-or-name>               stage it in the app's Assemble editor\n";
constexpr std::string_view k_render_help =
    "  render <storyboard.json|->  [--draft]   storyboard -> finished narrated mp4 (studio)\n"
    "  render --project <id-or-name>           re-render a saved project as it stands\n";
constexpr std::string_view k_compose_help =
    "  compose <timeline.json|->               clip timeline -> mp4 (editor render_video)\n";
constexpr std::string_view k_edit_help =
    "  edit <file> [--gallery-id ID] [--trim-start MS] [--trim-end MS]\n"
    "              [--speed X] [--overlay '{json}']... [--label TEXT]   (editor)\n";
constexpr std::string_view k_stitch_help =
    "  stitch <img|clip>... [--audio F] [--seconds N] [--width W] [--height H] [--fps N]\n";
// One help line covers image, video and music. The video and music rows take k_on_image_line, so
// that the line appears once.
constexpr std::string_view k_image_help =
    "  image|video|music \"prompt\" [--model M] [--duration S] [--aspect R]   (studio)\n";
// An empty help marks a row whose verb the previous row's line already names.
constexpr std::string_view k_on_image_line = {};
constexpr std::string_view k_tts_help =
    "  tts \"text\" [--voice V] [--local] [--rate R]                           (studio)\n";
constexpr std::string_view k_gallery_help =
    "  gallery [--type image|video|audio] [--limit N]                        (studio)\n";
constexpr std::string_view k_import_help =
    "  import <file>... [--type T] [--note TEXT]                             (studio)\n";
constexpr std::string_view k_duration_help =
    "  duration <audio-file>                                                 (editor)\n";

// The members of the arguments that hold paths the application opens.
constexpr std::string_view k_edit_paths[] = {"filePath"};
// Both the clip list and the audio file are path members. call_plan takes whichever of them is
// present, in this order.
constexpr std::string_view k_stitch_paths[] = {"image_paths", "audio_path"};
constexpr std::string_view k_import_paths[] = {"paths"};
// The duration row reads no options of its own, so it passes {} before its paths.
constexpr std::string_view k_duration_paths[] = {"audioPath"};

// A row of several tools lists them in the order of the verb's enum (verbs.hpp).
constexpr Verb k_verbs[] = {
    {.name = "status", .help = k_status_help, .steps = run_status},
    row(k_home, suite::App::studio, "project", k_project_help, plan_project,
        {{"project_save", 120}, {"project_list", 60}, {"project_open", 60}}, k_project),
    row(k_home, suite::App::studio, "render", k_render_help, plan_render,
        {{"render_storyboard", 900}, {"draft_storyboard", 900}}, k_render),
    row(k_routed, suite::App::editor, "compose", k_compose_help, plan_compose,
        {{"render_video", 900}}),
    row(k_routed, suite::App::editor, "edit", k_edit_help, plan_edit, {{"edit_video_clip", 300}},
        k_edit, k_edit_paths),
    row(k_routed, suite::App::studio, "stitch", k_stitch_help, plan_stitch, {{"stitch_video", 600}},
        k_stitch, k_stitch_paths),
    row(k_home, suite::App::studio, "image", k_image_help, plan_generate,
        {{"generate_image_file", 300}}, k_image),
    row(k_home, suite::App::studio, "video", k_on_image_line, plan_generate,
        {{"generate_video_file", 600}}, k_video),
    row(k_home, suite::App::studio, "music", k_on_image_line, plan_generate,
        {{"generate_music_file", 300}}, k_music),
    row(k_home, suite::App::studio, "tts", k_tts_help, plan_tts,
        {{"text_to_speech", 300}, {"text_to_speech_local", 300}}, k_tts),
    row(k_home, suite::App::studio, "gallery", k_gallery_help, plan_gallery, {{"list_gallery", 60}},
        k_gallery),
    row(k_home, suite::App::studio, "import", k_import_help, plan_import, {{"import_media", 120}},
        k_import, k_import_paths),
    row(k_routed, suite::App::editor, "duration", k_duration_help, plan_duration,
        {{"get_audio_duration", 60}}, {}, k_duration_paths),
};

} // namespace

// The table in row order; hints, status and help all walk it in this order.
std::span<const Verb> verb_table() {
    return k_verbs;
}

// Names are compared exactly, so "Status" finds nothing, and null is returned for any unknown
// name.
const Verb* find_verb(std::string_view name) {
    const auto found = std::ranges::find(k_verbs, name, &Verb::name);
    // found is already a pointer into the array, so it is returned as it is.
    return found == std::end(k_verbs) ? nullptr : found;
}

std::string_view verb_help() {
    // The text is built on the first call and kept for the program's lifetime, so the returned
    // view stays valid. The empty help strings of the video and music rows are passed along with
    // the rest.
    static const std::string k_text = [] {
        std::vector<std::string_view> lines;
        for (const Verb& verb : k_verbs) {
            lines.push_back(verb.help);
        }
        return cli::help_text(lines);
    }();
    return k_text;
}

std::span<const cli::OptionName> option_names() {
    // The common options come first. A verb's option is added only when no earlier entry has the
    // same name, so --model from image keeps the video and music copies out.
    static const std::vector<cli::OptionName> k_names = [] {
        std::vector<cli::OptionName> names(std::begin(cli::k_common_options),
                                           std::end(cli::k_common_options));
        for (const Verb& verb : k_verbs) {
            for (const cli::OptionName& option : verb.options) {
                if (std::ranges::find(names, option.name, &cli::OptionName::name) == names.end()) {
                    names.push_back(option);
                }
            }
        }
        return names;
    }();
    return k_names;
}

} // namespace selmo::verbs
