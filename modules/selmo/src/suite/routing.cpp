/*
 * Picks which application serves a tool call. open_for probes the applications in routing order
 * with a tool listing and keeps the first that offers the tool. A probed client that is not
 * returned goes to `passed_over`, and the reasons for the choice go to `route`. routes_to makes
 * the same choice from lists already fetched.
 */
#include "suite/routing.hpp"

#include <algorithm>

namespace selmo::suite {

bool offers(const std::vector<std::string>& tools, std::string_view tool) {
    return std::ranges::find(tools, tool) != tools.end();
}

std::array<App, 2> in_routing_order(App home) {
    return {home, other_than(home)};
}

Client open_for(std::string_view tool, std::optional<App> forced, App home, std::uint64_t timeout,
                std::vector<Client>* passed_over, Route* route) {
    Route found{.app = forced.value_or(home), .home_missed = false};
    // `route` is written only here, once the client is chosen.
    const auto chose = [&](App app, Client&& client) {
        found.app = app;
        if (route != nullptr) {
            *route = found;
        }
        return std::move(client);
    };
    // A named application is not probed, and home_missed stays false.
    if (forced) {
        return chose(*forced, client_for(suite_for(*forced), timeout));
    }
    const auto pass_over = [&](Client&& client) {
        if (passed_over != nullptr) {
            passed_over->push_back(std::move(client));
        }
    };
    std::optional<Client> fallback;
    App fallback_app = home;
    for (const App app : in_routing_order(home)) {
        Client client = client_for(suite_for(app), timeout);
        // However many pages the listing has, they share the verb's time-out.
        const auto tools = client.tool_names(deadline_after(timeout), tool);
        if (!tools) {
            // Once the home application has failed it stays marked as missed, unless an
            // application that offers the tool is found later.
            found.home_missed = found.home_missed || app == home;
            pass_over(std::move(client));
            continue;
        }
        if (offers(*tools, tool)) {
            found.home_missed = false;
            // An earlier client that answered but did not offer the tool is passed over too, so
            // its session can be ended.
            if (fallback) {
                pass_over(std::move(*fallback));
            }
            return chose(app, std::move(client));
        }
        if (!fallback) {
            fallback = std::move(client);
            fallback_app = app;
        } else {
            pass_over(std::move(client));
        }
    }
    if (fallback) {
        // If home failed and the other application answered without the tool, home_missed is still
        // true here.
        return chose(fallback_app, std::move(*fallback));
    }
    found.home_missed = false;
    // When neither answered, a fresh, unprobed client for home is returned.
    return chose(home, client_for(suite_for(home), timeout));
}

std::string_view routes_to(std::string_view tool, App home,
                           const std::vector<std::string>& studio_tools,
                           const std::vector<std::string>& editor_tools) {
    // Home is checked first, so it wins when both lists contain the tool.
    for (const App app : in_routing_order(home)) {
        if (offers(app == App::studio ? studio_tools : editor_tools, tool)) {
            return name_of(app);
        }
    }
    return "unavailable";
}

} // namespace selmo::suite
