#include "suite/routing.hpp"

#include <algorithm>

namespace selmo::suite {

bool offers(const std::vector<std::string>& tools, std::string_view tool) {
    return std::ranges::find(tools, tool) != tools.end();
}

Client open_for(std::string_view tool, std::optional<App> forced, App home, std::uint64_t timeout,
                std::vector<Client>* passed_over) {
    if (forced) {
        return client_for(suite_for(*forced), timeout);
    }
    const auto pass_over = [&](Client&& client) {
        if (passed_over != nullptr) {
            passed_over->push_back(std::move(client));
        }
    };
    std::optional<Client> fallback;
    for (const App app : {home, other_than(home)}) {
        Client client = client_for(suite_for(app), timeout);
        // However many pages the listing has, they share the verb's time-out.
        const auto tools = client.tool_names(deadline_after(timeout), tool);
        if (!tools) {
            pass_over(std::move(client));
            continue;
        }
        if (offers(*tools, tool)) {
            if (fallback) {
                pass_over(std::move(*fallback));
            }
            return client;
        }
        if (!fallback) {
            fallback = std::move(client);
        } else {
            pass_over(std::move(client));
        }
    }
    if (fallback) {
        return std::move(*fallback);
    }
    return client_for(suite_for(home), timeout);
}

std::string_view routes_to(std::string_view tool, std::string_view preferred,
                           const std::vector<std::string>& studio_tools,
                           const std::vector<std::string>& editor_tools) {
    const bool studio_first = preferred == "studio";
    const auto& first = studio_first ? studio_tools : editor_tools;
    const auto& second = studio_first ? editor_tools : studio_tools;
    if (offers(first, tool)) {
        return studio_first ? "studio" : "editor";
    }
    if (offers(second, tool)) {
        return studio_first ? "editor" : "studio";
    }
    return "unavailable";
}

} // namespace selmo::suite
