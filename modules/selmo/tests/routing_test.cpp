// Choosing the application for a routable tool, with both applications played by loopback
// servers that the endpoint variables point at.

#include "selmo_names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "frontend/options.hpp"
#include "suite/routing.hpp"

namespace {

// The four ways an application can appear to the prober.
enum class State { offers, lacks, down, fails };

const char* describe(State state) {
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
    // Reached only for a value outside the enum.
    return "?";
}

// One application in a given state. A down one has a server too, so that the test can see
// that nothing reached it, but its URL names a closed port.
struct FakeApp {
    // A failing app answers every request with 500. Otherwise it lists "x", plus the tool when it
    // offers it, and hands out the given session id.
    FakeApp(State state, std::string tool, std::string session)
        : fake(state == State::fails
                   ? Handler([](const Request&) { return send(http_reply(500, "", "")); })
                   : McpApp{.tools = state == State::offers ? std::vector<std::string>{"x", tool}
                                                            : std::vector<std::string>{"x"},
                            .session = std::move(session)}
                         .handler()),
          url(state == State::down ? closed_url() : fake.url()) {}

    // Declared before url, so it is built first and url's initializer can call fake.url().
    FakeSuite fake;
    std::string url;
};

// Points studio() and editor() at the two applications for the life of the object.
struct TwoApps {
    // The apps are declared before the environment members and so are built first, which lets the
    // environment members read their URLs.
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

// An application, its own name, the other's name and a tool that is routed to it first.
struct Home {
    App app;
    const char* name;
    const char* other;
    const char* tool;
};
const Home k_homes[] = {
    {App::editor, "editor", "studio", "render_video"},
    {App::studio, "studio", "editor", "stitch_video"},
};

} // namespace

// If home offers the tool, it is chosen without asking the other. Otherwise a listening other that
// offers the tool wins. If neither offers it, home is kept, and it stays unconnected only when
// neither handshake succeeds. A down application is never contacted.
TEST(OpenFor, ProbingChoosesTheApplication) {
    const struct {
        State home;
        State other;
        bool home_chosen;
        bool connected;
        bool other_asked; // when the other application is listening
    } k_cases[] = {
        {State::offers, State::offers, true, true, false},
        {State::offers, State::down, true, true, false},
        {State::lacks, State::offers, false, true, true},
        {State::down, State::offers, false, true, true},
        {State::fails, State::offers, false, true, true},
        {State::lacks, State::lacks, true, true, true},
        {State::lacks, State::down, true, true, false},
        {State::down, State::lacks, false, true, true},
        {State::down, State::down, true, false, false},
        {State::fails, State::fails, true, false, true},
    };
    for (const Home& home : k_homes) {
        for (const auto& c : k_cases) {
            SCOPED_TRACE(std::string("home ") + home.name + " " + describe(c.home) + ", other " +
                         describe(c.other));
            const bool studio_home = std::string_view(home.name) == "studio";
            // Places the home and other states into the studio and editor slots.
            TwoApps apps(studio_home ? c.home : c.other, studio_home ? c.other : c.home, home.tool);
            FakeApp& home_app = studio_home ? apps.studio : apps.editor;
            FakeApp& other_app = studio_home ? apps.editor : apps.studio;

            Client client =
                open_for(home.tool, read_options({"in.json", "--json"}).app, home.app, 30);

            const std::string chosen = c.home_chosen ? home.name : home.other;
            EXPECT_EQ(chosen, client.suite.name);
            EXPECT_EQ((c.home_chosen ? home_app : other_app).url, client.suite.url);
            EXPECT_EQ(c.connected, client.initialized());
            // A connected client reports next id 2, and its following call goes out with id 3.
            EXPECT_EQ(c.connected ? 2 : 0, client.next_id());
            if (c.connected) {
                EXPECT_EQ(chosen + "-session", client.session_id().value_or(""));
            } else {
                EXPECT_FALSE(client.session_id().has_value());
            }
            EXPECT_EQ(c.other_asked, other_app.fake.connections() > 0);
            if (c.other == State::down) {
                EXPECT_EQ(0, other_app.fake.connections());
            }
            if (c.home == State::down) {
                EXPECT_EQ(0, home_app.fake.connections());
            }

            // The call goes to the chosen application without a second handshake there.
            FakeApp& target = c.home_chosen ? home_app : other_app;
            // Counts only non-GET requests, so the call must add exactly one.
            const auto before = without_gets(target.fake.requests()).size();
            const auto outcome = client.call(home.tool, Json::object());
            if (c.connected) {
                ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
                const auto after = without_gets(target.fake.requests());
                ASSERT_EQ(before + 1, after.size());
                EXPECT_EQ("tools/call", after.back().method());
                EXPECT_EQ(3, after.back().json()["id"]);
                // A single initialize shows the probe's handshake was reused.
                EXPECT_EQ(1u, target.fake.requests("initialize").size());
            } else {
                ASSERT_FALSE(outcome.has_value());
                // When nothing connects, the error names the home suite.
                EXPECT_TRUE(outcome.error().message.starts_with(std::string("the ") + home.name +
                                                                " suite is not reachable ("))
                    << outcome.error().message;
            }
        }
    }
}

// A recognised --app value picks the suite outright: "swift" means studio and "tauri" means
// editor. When --app repeats, the first value wins. The client is returned unopened, keeps the
// timeout of 7, and neither server sees a connection.
TEST(OpenFor, AppOptionForcesAFreshClientWithoutTraffic) {
    const struct {
        std::vector<std::string> args;
        const char* want;
    } k_cases[] = {
        {{"--app", "studio"}, "studio"},
        {{"--app", "swift"}, "studio"},
        {{"--app", "editor"}, "editor"},
        {{"--app", "tauri"}, "editor"},
        {{"in.json", "--app", "studio", "--app", "editor", "--json"}, "studio"},
    };
    for (const Home& home : k_homes) {
        for (const auto& c : k_cases) {
            SCOPED_TRACE(std::string("home ") + home.name + " " + testing::PrintToString(c.args));
            TwoApps apps(State::offers, State::offers, home.tool);
            const Client client = open_for(home.tool, read_options(c.args).app, home.app, 7);
            EXPECT_EQ(c.want, client.suite.name);
            EXPECT_EQ(std::string_view(c.want) == "studio" ? apps.studio.url : apps.editor.url,
                      client.suite.url);
            EXPECT_FALSE(client.initialized());
            EXPECT_EQ(0, client.next_id());
            EXPECT_FALSE(client.session_id().has_value());
            EXPECT_EQ(7u, client.timeout);
            EXPECT_EQ(0, apps.studio.fake.connections());
            EXPECT_EQ(0, apps.editor.fake.connections());
        }
    }
}

TEST(OpenFor, ForcedApplicationThatIsDownIsNotReplacedByTheOther) {
    TwoApps apps(State::offers, State::down, "render_video");
    // "tauri" forces the editor even though only the studio is up.
    Client client = open_for("render_video", read_options({"--app", "tauri"}).app, App::editor, 30);
    const auto outcome = client.call("render_video", Json::object());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().message.starts_with("the editor suite is not reachable (" +
                                                    apps.editor.url + ": "))
        << outcome.error().message;
    // The studio is never tried in its place.
    EXPECT_EQ(0, apps.studio.fake.connections());
}

// Values must match exactly, in lower case, with no trailing space. An --app with no value, or
// with "--app" as its value, forces nothing. Only the first --app value counts, so "nope" before
// "studio" still leaves the choice to probing.
TEST(OpenFor, OtherAppValuesLeaveTheChoiceToProbing) {
    // Each value would force the other application if it counted, so the home application
    // answering shows that it did not.
    const struct {
        std::vector<std::string> args;
        const Home& home;
    } k_cases[] = {
        {{"--app", "Swift"}, k_homes[0]},
        {{"--app", "STUDIO"}, k_homes[0]},
        {{"--app", "Tauri"}, k_homes[1]},
        {{"--app", "editor "}, k_homes[1]},
        {{"--app", "word"}, k_homes[0]},
        {{"in.json", "--app"}, k_homes[0]},
        {{"--app", "nope", "--app", "studio"}, k_homes[0]},
        {{"--app", "--app", "editor"}, k_homes[1]},
        {{"--App", "studio"}, k_homes[0]},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TwoApps apps(State::offers, State::offers, c.home.tool);
        const Client client = open_for(c.home.tool, read_options(c.args).app, c.home.app, 30);
        EXPECT_EQ(c.home.name, client.suite.name);
        EXPECT_TRUE(client.initialized());
        const FakeApp& other =
            std::string_view(c.home.name) == "studio" ? apps.editor : apps.studio;
        EXPECT_EQ(0, other.fake.connections());
    }
}

// Home wins when both list the tool. The other wins when only it does. Otherwise the result is
// "unavailable". Names match exactly, so "T", "t " and "tt" are not "t".
TEST(RoutesTo, PrefersTheHomeApplication) {
    using Names = std::vector<std::string>;
    const struct {
        App home;
        Names studio_tools;
        Names editor_tools;
        const char* want;
    } k_cases[] = {
        {App::studio, {}, {}, "unavailable"},
        {App::editor, {}, {}, "unavailable"},
        {App::studio, {"a", "t"}, {"t"}, "studio"},
        {App::editor, {"t"}, {"t", "b"}, "editor"},
        {App::studio, {"a"}, {"t"}, "editor"},
        {App::editor, {"t"}, {"a"}, "studio"},
        {App::studio, {"T", "t "}, {"tt"}, "unavailable"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(std::string(name_of(c.home)) + " " + testing::PrintToString(c.studio_tools) +
                     " " + testing::PrintToString(c.editor_tools));
        EXPECT_EQ(c.want, routes_to("t", c.home, c.studio_tools, c.editor_tools));
    }
}
