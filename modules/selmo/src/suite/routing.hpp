#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suite/client.hpp"

namespace selmo::suite {

// True when `tools` lists `tool` (exact text).
bool offers(const std::vector<std::string>& tools, std::string_view tool);

// The applications in the order a routed call asks them: `home` first, then the other.
std::array<App, 2> in_routing_order(App home);

// What routing found out while choosing, for a person to be told when the call then fails.
struct Route {
    // The application chosen.
    App app = App::studio;
    // The home application could not be talked to, and the one chosen instead does not list the
    // tool.
    bool home_missed = false;
};

// The client that should serve `tool`: a fresh one for `forced` when the user named an
// application, else the first of `home` and the other application that advertises the tool
// (connected), else the first that answered (connected), else a fresh client for `home`. Never
// fails; probe failures are not shown. A probed client that was not chosen is added to
// `passed_over`, when given, for its session to be ended later; how the choice came about goes
// to `route`, when given.
Client open_for(std::string_view tool, std::optional<App> forced, App home, std::uint64_t timeout,
                std::vector<Client>* passed_over = nullptr, Route* route = nullptr);

// Where `tool` would go given both applications' tool lists: "studio", "editor" or
// "unavailable", `home` winning a tie.
std::string_view routes_to(std::string_view tool, App home,
                           const std::vector<std::string>& studio_tools,
                           const std::vector<std::string>& editor_tools);

} // namespace selmo::suite
