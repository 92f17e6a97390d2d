#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selmo::suite {

// The two applications of the suite.
enum class App { studio, editor };

// Where one application listens and how messages name it.
struct Suite {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string name;
    std::string app;
    std::string hint;
};

// The studio: BROVIK_SELMO_STUDIO_URL when usable, else http://127.0.0.1:9476/mcp. Never fails.
Suite studio();

// The editor: BROVIK_SELMO_EDITOR_URL when usable, else http://127.0.0.1:{port}/mcp with the
// port from QUENDA_SELMO_MCP_PORT (9477 when unusable). Never fails.
Suite editor();

// studio() or editor(), read afresh from the environment.
Suite suite_for(App app);

// The environment variable that set `app`'s address, when one did: BROVIK_SELMO_STUDIO_URL,
// BROVIK_SELMO_EDITOR_URL, or QUENDA_SELMO_MCP_PORT for the editor's port.
std::optional<std::string_view> address_variable(App app);

// The other application.
App other_than(App app);

// "studio" or "editor", the name a Suite of that application carries.
std::string_view name_of(App app);

} // namespace selmo::suite
