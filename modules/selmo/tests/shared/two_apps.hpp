#pragma once

// Two applications played by loopback servers that the endpoint variables point at, each in a
// state of its own, for the tests of choosing an application.

#include "selmo_names.hpp"

#include <string>
#include <utility>
#include <vector>

#include "fake_suite.hpp"
#include "suite/routing.hpp"

namespace two_apps {

enum class State { offers, lacks, down, fails };

inline const char* describe(State state) {
    switch (state) {
    case State::offers:
        return "offers";
    case State::lacks:
        return "answers without the tool";
    case State::down:
        return "down";
    case State::fails:
        return "answers with HTTP 500";
    }
    return "?";
}

// One application in a given state. A down one has a server too, so that the test can see
// that nothing reached it, but its URL names a closed port.
struct FakeApp {
    FakeApp(State state, std::string tool, std::string session)
        : fake(state == State::fails
                   ? Handler([](const Request&) { return send(http_reply(500, "", "")); })
                   : McpApp{.tools = state == State::offers ? std::vector<std::string>{"x", tool}
                                                            : std::vector<std::string>{"x"},
                            .session = std::move(session)}
                         .handler()),
          url(state == State::down ? closed_url() : fake.url()) {}

    FakeSuite fake;
    std::string url;
};

// Points studio() and editor() at the two applications for the life of the object.
struct TwoApps {
    TwoApps(State studio_state, State editor_state, const std::string& tool)
        : studio(studio_state, tool, "studio-session"),
          editor(editor_state, tool, "editor-session"),
          studio_env("BROVIK_SELMO_STUDIO_URL", studio.url),
          editor_env("BROVIK_SELMO_EDITOR_URL", editor.url) {}

    FakeApp studio;
    FakeApp editor;
    ScopedEnv studio_env;
    ScopedEnv editor_env;
};

struct Home {
    App app;
    const char* name;
    const char* other;
    const char* tool;
};
inline const Home k_homes[] = {
    {App::editor, "editor", "studio", "render_video"},
    {App::studio, "studio", "editor", "stitch_video"},
};

} // namespace two_apps
