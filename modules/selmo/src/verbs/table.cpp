#include "verbs/table.hpp"

#include <algorithm>

#include "verbs/verbs.hpp"

namespace {

constexpr Verb k_verbs[] = {
    {.name = "status", .steps = run_status},
    {"image", plan_generate, nullptr, App::studio, false, {"generate_image_file"}},
    {"video", plan_generate, nullptr, App::studio, false, {"generate_video_file"}},
    {"music", plan_generate, nullptr, App::studio, false, {"generate_music_file"}},
    {"tts", plan_tts, nullptr, App::studio, false, {"text_to_speech", "text_to_speech_local"}},
    {"render", plan_render, nullptr, App::studio, false, {"render_storyboard", "draft_storyboard"}},
    {"project",
     plan_project,
     nullptr,
     App::studio,
     false,
     {"project_save", "project_list", "project_open"}},
    {"compose", plan_compose, nullptr, App::editor, true, {"render_video"}},
    {"edit", plan_edit, nullptr, App::editor, true, {"edit_video_clip"}},
    {"stitch", plan_stitch, nullptr, App::studio, true, {"stitch_video"}},
    {"gallery", plan_gallery, nullptr, App::studio, false, {"list_gallery"}},
    {"import", plan_import, nullptr, App::studio, false, {"import_media"}},
    {"duration", plan_duration, nullptr, App::editor, true, {"get_audio_duration"}},
};

} // namespace

std::span<const Verb> verb_table() {
    return k_verbs;
}

const Verb* find_verb(std::string_view name) {
    const auto found = std::ranges::find(k_verbs, name, &Verb::name);
    return found == std::end(k_verbs) ? nullptr : found;
}
