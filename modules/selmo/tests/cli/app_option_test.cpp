// The --app option, read from the command line, choosing the application for a routable tool:
// a value that forces one gets a fresh client of it without traffic, any other leaves the choice
// to probing.

#include "selmo_names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "frontend/options.hpp"
#include "suite/routing.hpp"
#include "two_apps.hpp"

using namespace two_apps;

// Every accepted spelling forces its application under either home: "swift" counts as studio and
// "tauri" as editor. With two --app options the first value decides, so the last case gets studio,
// and the positional argument and --json around them change nothing.
TEST(AppOption, ForcesAFreshClientWithoutTraffic) {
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
            // Both applications offer the tool, so availability cannot explain the chosen suite;
            // only the option can.
            TwoApps apps(State::offers, State::offers, home.tool);
            const Client client = open_for(home.tool, read_options(c.args).app, home.app, 7);
            EXPECT_EQ(c.want, client.suite.name);
            EXPECT_EQ(std::string_view(c.want) == "studio" ? apps.studio.url : apps.editor.url,
                      client.suite.url);
            // A forced client comes back untouched: not initialized, its request counter at 0, no
            // session id, and neither fake has seen a connection, so opening made no traffic.
            EXPECT_FALSE(client.initialized());
            EXPECT_EQ(0, client.next_id());
            EXPECT_FALSE(client.session_id().has_value());
            EXPECT_EQ(7u, client.timeout);
            EXPECT_EQ(0, apps.studio.fake.connections());
            EXPECT_EQ(0, apps.editor.fake.connections());
        }
    }
}

// The editor is forced through its "tauri" alias while it is down and the studio offers the tool.
// The call fails naming the editor's URL, and the studio still has no connections, so there is no
// fallback.
TEST(AppOption, ForcedApplicationThatIsDownIsNotReplacedByTheOther) {
    TwoApps apps(State::offers, State::down, "render_video");
    Client client = open_for("render_video", read_options({"--app", "tauri"}).app, App::editor, 30);
    const auto outcome = client.call("render_video", Json::object());
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().message.starts_with("the editor suite is not reachable (" +
                                                    apps.editor.url + ": "))
        << outcome.error().message;
    EXPECT_EQ(0, apps.studio.fake.connections());
}

// None of these values count: other capitalisations, a trailing space, an unknown word, a missing
// value, an unaccepted first value before an accepted one, a value that is itself "--app", and the
// name "--App". Matching is exact and case-sensitive, and only the first value is read.
TEST(AppOption, OtherAppValuesLeaveTheChoiceToProbing) {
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
        // Unlike a forced client, this one is initialized, so probing has already talked to the
        // home application.
        EXPECT_TRUE(client.initialized());
        const FakeApp& other =
            std::string_view(c.home.name) == "studio" ? apps.editor : apps.studio;
        // Probing settled on the home application without connecting to the other one.
        EXPECT_EQ(0, other.fake.connections());
    }
}
