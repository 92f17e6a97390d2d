/*
 * Checks how studio() and editor() derive each application's URL, headers, name, app and launch
 * hint from the environment. The Endpoints fixture saves and clears the two URL variables and the
 * port variable before each test and puts them back after it, so each test starts from the
 * defaults and leaves the process as it found it. The cases cover the default ports, which port
 * values the editor accepts, URL variables taken verbatim ahead of the port, unusable URLs falling
 * back, and reading the environment anew on each call.
 */
#include "selmo_names.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "suite/endpoints.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Clears the suite's three variables for one test and puts the test process's values back.
class Endpoints : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : k_names) {
            const char* value = std::getenv(name);
            // Saving nullopt for an unset variable lets TearDown unset it instead of setting it to
            // an empty value.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

    static void set(const char* name, const std::string& value) {
        ::setenv(name, value.c_str(), 1);
    }

    static constexpr const char* k_names[] = {"BROVIK_SELMO_STUDIO_URL", "BROVIK_SELMO_EDITOR_URL",
                                              "QUENDA_SELMO_MCP_PORT"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

} // namespace

TEST_F(Endpoints, DefaultsWithoutVariables) {
    const Suite s = studio();
    EXPECT_EQ("http://127.0.0.1:9476/mcp", s.url);
    EXPECT_EQ((Headers{{"X-Selmo-Studio", "1"}}), s.headers);
    EXPECT_EQ("studio", s.name);
    EXPECT_EQ("QuendaSelmoOS", s.app);
    EXPECT_EQ("open -a QuendaSelmoOS", s.hint);

    const Suite e = editor();
    EXPECT_EQ("http://127.0.0.1:9477/mcp", e.url);
    EXPECT_EQ(Headers{}, e.headers);
    EXPECT_EQ("editor", e.name);
    EXPECT_EQ("Quenda Selmo (Tauri)", e.app);
    EXPECT_EQ("launch the Quenda Selmo app", e.hint);
}

TEST_F(Endpoints, EditorPortFromTheEnvironment) {
    // The cases expect the port to be decimal digits with an optional leading plus, leading zeros
    // allowed, and at most 65535. Anything else keeps 9477, including blanks on either side, an
    // empty value, a non-digit byte, or a value past 65535 or past any integer width.
    const struct {
        std::string port;
        const char* url;
    } k_cases[] = {
        {"9500", "http://127.0.0.1:9500/mcp"},
        {"+9500", "http://127.0.0.1:9500/mcp"},
        {"009500", "http://127.0.0.1:9500/mcp"},
        {"0", "http://127.0.0.1:0/mcp"},
        {"65535", "http://127.0.0.1:65535/mcp"},
        {"65536", "http://127.0.0.1:9477/mcp"},
        {"-1", "http://127.0.0.1:9477/mcp"},
        {"+", "http://127.0.0.1:9477/mcp"},
        {"", "http://127.0.0.1:9477/mcp"},
        {" 9500", "http://127.0.0.1:9477/mcp"},
        {"9500 ", "http://127.0.0.1:9477/mcp"},
        {"port", "http://127.0.0.1:9477/mcp"},
        {"9500x", "http://127.0.0.1:9477/mcp"},
        {"95\xff", "http://127.0.0.1:9477/mcp"},
        {"99999999999999999999999", "http://127.0.0.1:9477/mcp"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.port));
        set("QUENDA_SELMO_MCP_PORT", c.port);
        // Each case overwrites the variable left by the one before, so no reset is needed between
        // cases.
        EXPECT_EQ(c.url, editor().url);
        // The port belongs to the editor alone.
        EXPECT_EQ("http://127.0.0.1:9476/mcp", studio().url);
    }
}

TEST_F(Endpoints, UrlVariablesAreTakenVerbatimAndWinOverThePort) {
    // The blanks around the value are kept in the expected URL, which shows that no trimming or
    // URL check is done.
    const std::string custom = " https://10.0.0.7:8443/other/path?x=1 ";
    set("BROVIK_SELMO_EDITOR_URL", custom);
    set("BROVIK_SELMO_STUDIO_URL", "not a url");
    set("QUENDA_SELMO_MCP_PORT", "9500");
    EXPECT_EQ(custom, editor().url);
    // The editor still gets no headers when its URL comes from the variable.
    EXPECT_EQ(Headers{}, editor().headers);
    const Suite s = studio();
    EXPECT_EQ("not a url", s.url);
    EXPECT_EQ((Headers{{"X-Selmo-Studio", "1"}}), s.headers);
}

TEST_F(Endpoints, UnusableUrlVariablesCountAsUnset) {
    // Both an empty value and one holding a byte that is not valid UTF-8 are expected to count as
    // unset. The editor then falls back to the port and the studio to its default.
    for (const std::string& value : {std::string(""), std::string("http://h\xff/mcp")}) {
        SCOPED_TRACE(testing::PrintToString(value));
        set("BROVIK_SELMO_EDITOR_URL", value);
        set("BROVIK_SELMO_STUDIO_URL", value);
        set("QUENDA_SELMO_MCP_PORT", "9500");
        EXPECT_EQ("http://127.0.0.1:9500/mcp", editor().url);
        EXPECT_EQ("http://127.0.0.1:9476/mcp", studio().url);
    }
}

// Each step changes the environment between two calls and expects the new value at once, so
// nothing may be cached from an earlier call.
TEST_F(Endpoints, ReadTheEnvironmentAtEveryCall) {
    EXPECT_EQ("http://127.0.0.1:9477/mcp", editor().url);
    set("QUENDA_SELMO_MCP_PORT", "9600");
    EXPECT_EQ("http://127.0.0.1:9600/mcp", editor().url);
    set("BROVIK_SELMO_STUDIO_URL", "http://s/mcp");
    EXPECT_EQ("http://s/mcp", studio().url);
    ::unsetenv("BROVIK_SELMO_STUDIO_URL");
    EXPECT_EQ("http://127.0.0.1:9476/mcp", studio().url);
}
