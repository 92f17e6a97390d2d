#include "verbs/table.hpp"

#include <algorithm>

#include "verbs/verbs.hpp"

namespace {

using Tools = std::array<std::string_view, 3>;

// A verb that calls one of `tools` on `home`.
constexpr Verb on(App home, std::string_view name, Planner plan, Tools tools) {
    return Verb{.name = name, .plan = plan, .home = home, .routed = false, .tools = tools};
}

// A verb whose tool either application may offer: whichever advertises it serves the call,
// `home` first.
constexpr Verb routed(App home, std::string_view name, Planner plan, Tools tools) {
    return Verb{.name = name, .plan = plan, .home = home, .routed = true, .tools = tools};
}

constexpr Verb k_verbs[] = {
    {.name = "status", .steps = run_status},
    on(App::studio, "image", plan_generate, {"generate_image_file"}),
    on(App::studio, "video", plan_generate, {"generate_video_file"}),
    on(App::studio, "music", plan_generate, {"generate_music_file"}),
    on(App::studio, "tts", plan_tts, {"text_to_speech", "text_to_speech_local"}),
    on(App::studio, "render", plan_render, {"render_storyboard", "draft_storyboard"}),
    on(App::studio, "project", plan_project, {"project_save", "project_list", "project_open"}),
    routed(App::editor, "compose", plan_compose, {"render_video"}),
    routed(App::editor, "edit", plan_edit, {"edit_video_clip"}),
    routed(App::studio, "stitch", plan_stitch, {"stitch_video"}),
    on(App::studio, "gallery", plan_gallery, {"list_gallery"}),
    on(App::studio, "import", plan_import, {"import_media"}),
    routed(App::editor, "duration", plan_duration, {"get_audio_duration"}),
};

} // namespace

std::span<const Verb> verb_table() {
    return k_verbs;
}

const Verb* find_verb(std::string_view name) {
    const auto found = std::ranges::find(k_verbs, name, &Verb::name);
    return found == std::end(k_verbs) ? nullptr : found;
}
