#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "suite/client.hpp"

// A verb whose tool either application may offer, and the application asked first.
struct RoutedTool {
    std::string_view verb;
    std::string_view tool;
    std::string_view home;
};

inline constexpr std::array<RoutedTool, 4> ROUTED_TOOLS = {{
    {"compose", "render_video", "editor"},
    {"edit", "edit_video_clip", "editor"},
    {"stitch", "stitch_video", "studio"},
    {"duration", "get_audio_duration", "editor"},
}};

// The client that should serve `tool`: the application `--app` names (fresh), else the first
// of home and other that advertises the tool (connected), else the first that answered
// (connected), else a fresh client for home. Never fails; probe failures are not shown.
Client open_for(std::string_view tool, const Args& args, Suite (*home)(), std::uint64_t timeout);

// Where `tool` would go given both applications' tool lists: "studio", "editor" or
// "unavailable", the preferred suite winning a tie.
std::string_view routes_to(std::string_view tool, std::string_view preferred,
                           const std::vector<std::string>& studio_tools,
                           const std::vector<std::string>& editor_tools);
