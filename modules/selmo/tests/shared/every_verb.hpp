/*
 * Holds a fixed table of command lines, one per verb. Each entry names the suite and the tool it
 * goes with, and some entries also carry standard input text.
 */
#pragma once

#include "selmo_names.hpp"

#include <optional>
#include <string>
#include <vector>

namespace verb_checks {

// One command line without the program name, the suite ("studio" or "editor") and tool paired with
// it, and the stdin text, if any.
struct VerbRun {
    std::vector<std::string> args;
    std::string suite;
    std::string tool;
    std::optional<std::string> input = std::nullopt;
};

// One command line per verb that makes a call, each valid; the verb table test holds it to
// the table.
inline const std::vector<VerbRun>& every_verb() {
    // A function-local static, built once on the first call; the returned reference lasts for the
    // whole program. Entries with a fourth value pass "{}" as input.
    static const std::vector<VerbRun> runs = {
        {{"image", "p"}, "studio", "generate_image_file"},
        {{"video", "p"}, "studio", "generate_video_file"},
        {{"music", "p"}, "studio", "generate_music_file"},
        {{"tts", "t", "--local"}, "studio", "text_to_speech_local"},
        {{"render", "--draft"}, "studio", "draft_storyboard", "{}"},
        {{"project", "save", "--name", "n"}, "studio", "project_save", "{}"},
        {{"compose"}, "editor", "render_video", "{}"},
        {{"edit", "c.mp4"}, "editor", "edit_video_clip"},
        {{"stitch", "a.png"}, "studio", "stitch_video"},
        {{"gallery"}, "studio", "list_gallery"},
        {{"import", "a.png"}, "studio", "import_media"},
        {{"duration", "a.wav"}, "editor", "get_audio_duration"},
    };
    return runs;
}

} // namespace verb_checks
