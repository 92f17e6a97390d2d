/*
 * Resolves where each of the two applications listens, preferring environment variables and
 * otherwise falling back to fixed local addresses. usable_env filters every value, so a set but
 * empty or malformed variable acts as unset. address_variable repeats the same checks as studio()
 * and editor(), so it names a variable only when that variable really chose the address. Every
 * call reads the environment afresh; nothing is cached.
 */
#include "suite/endpoints.hpp"

#include <cstdlib>
#include <optional>

#include "base/numbers.hpp"
#include "base/utf8.hpp"

namespace selmo::suite {

namespace {

// An environment value that is set, valid UTF-8 and not empty; anything else counts as unset.
std::optional<std::string> usable_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || !base::is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace

Suite studio() {
    return Suite{
        .url = usable_env("BROVIK_SELMO_STUDIO_URL").value_or("http://127.0.0.1:9476/mcp"),
        .headers = {{"X-Selmo-Studio", "1"}},
        .name = "studio",
        .app = "QuendaSelmoOS",
        .hint = "open -a QuendaSelmoOS",
    };
}

Suite editor() {
    auto url = usable_env("BROVIK_SELMO_EDITOR_URL");
    if (!url) {
        std::uint64_t port = 9477;
        if (const auto text = usable_env("QUENDA_SELMO_MCP_PORT")) {
            // A text that does not read as a number up to 65535 falls back to 9477, as an unset
            // variable does.
            port = base::read_unsigned(*text, 65535).value_or(9477);
        }
        url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
    }
    return Suite{
        .url = *url,
        .headers = {},
        .name = "editor",
        .app = "Quenda Selmo (Tauri)",
        .hint = "launch the Quenda Selmo app",
    };
}

std::optional<std::string_view> address_variable(App app) {
    if (app == App::studio) {
        // Named only when usable, matching the test studio() uses to pick its URL.
        return usable_env("BROVIK_SELMO_STUDIO_URL") ? std::optional("BROVIK_SELMO_STUDIO_URL")
                                                     : std::nullopt;
    }
    if (usable_env("BROVIK_SELMO_EDITOR_URL")) {
        return "BROVIK_SELMO_EDITOR_URL";
    }
    const auto port = usable_env("QUENDA_SELMO_MCP_PORT");
    // The port counts only when it reads, since editor() otherwise used 9477 and the variable set
    // nothing.
    if (port && base::read_unsigned(*port, 65535)) {
        return "QUENDA_SELMO_MCP_PORT";
    }
    return std::nullopt;
}

Suite suite_for(App app) {
    return app == App::studio ? studio() : editor();
}

App other_than(App app) {
    return app == App::studio ? App::editor : App::studio;
}

std::string_view name_of(App app) {
    return app == App::studio ? "studio" : "editor";
}

} // namespace selmo::suite
