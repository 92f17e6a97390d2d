#include "verbs/table.hpp"

#include <algorithm>

#include "verbs/verbs.hpp"

namespace {

using Tools = std::array<std::string_view, 3>;
using Timeouts = std::array<std::uint64_t, 3>;
using Names = std::span<const std::string_view>;

// A verb that calls one of `tools` on `home`, or, when `routed`, on whichever application
// advertises it, `home` first.
constexpr Verb row(bool routed, App home, std::string_view name, Planner plan, Tools tools,
                   Timeouts timeouts, Names options = {}) {
    return Verb{.name = name,
                .plan = plan,
                .home = home,
                .routed = routed,
                .tools = tools,
                .timeouts = timeouts,
                .options = options};
}

constexpr bool k_home = false;
constexpr bool k_routed = true;

// The options each verb reads of its own.
constexpr std::string_view k_image[] = {"--model", "--aspect"};
constexpr std::string_view k_video[] = {"--model", "--aspect", "--duration"};
constexpr std::string_view k_music[] = {"--model", "--duration"};
constexpr std::string_view k_tts[] = {"--voice", "--local", "--rate"};
constexpr std::string_view k_render[] = {"--draft", "--name", "--project"};
constexpr std::string_view k_project[] = {"--name", "--id"};
constexpr std::string_view k_edit[] = {"--gallery-id", "--trim-start", "--trim-end",
                                       "--speed",      "--overlay",    "--label"};
constexpr std::string_view k_stitch[] = {"--audio", "--seconds", "--width", "--height", "--fps"};
constexpr std::string_view k_gallery[] = {"--type", "--limit"};
constexpr std::string_view k_import[] = {"--type", "--note"};

constexpr Verb k_verbs[] = {
    {.name = "status", .steps = run_status},
    row(k_home, App::studio, "image", plan_generate, {"generate_image_file"}, {300}, k_image),
    row(k_home, App::studio, "video", plan_generate, {"generate_video_file"}, {600}, k_video),
    row(k_home, App::studio, "music", plan_generate, {"generate_music_file"}, {300}, k_music),
    row(k_home, App::studio, "tts", plan_tts, {"text_to_speech", "text_to_speech_local"},
        {300, 300}, k_tts),
    row(k_home, App::studio, "render", plan_render, {"render_storyboard", "draft_storyboard"},
        {900, 900}, k_render),
    row(k_home, App::studio, "project", plan_project,
        {"project_save", "project_list", "project_open"}, {120, 60, 60}, k_project),
    row(k_routed, App::editor, "compose", plan_compose, {"render_video"}, {900}),
    row(k_routed, App::editor, "edit", plan_edit, {"edit_video_clip"}, {300}, k_edit),
    row(k_routed, App::studio, "stitch", plan_stitch, {"stitch_video"}, {600}, k_stitch),
    row(k_home, App::studio, "gallery", plan_gallery, {"list_gallery"}, {60}, k_gallery),
    row(k_home, App::studio, "import", plan_import, {"import_media"}, {120}, k_import),
    row(k_routed, App::editor, "duration", plan_duration, {"get_audio_duration"}, {60}),
};

} // namespace

std::span<const Verb> verb_table() {
    return k_verbs;
}

const Verb* find_verb(std::string_view name) {
    const auto found = std::ranges::find(k_verbs, name, &Verb::name);
    return found == std::end(k_verbs) ? nullptr : found;
}
