#pragma once

#include <string>
#include <utility>
#include <vector>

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
