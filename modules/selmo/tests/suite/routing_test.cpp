// Choosing the application for a routable tool, with both applications played by loopback
// servers that the endpoint variables point at.

#include "selmo_names.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "suite/routing.hpp"
#include "two_apps.hpp"

using namespace two_apps;

// Each row gives the home and other applications' states, and whether the client ends on the home
// application. It also says whether the client finished its handshake and whether the other
// application saw any connection. If home offers the tool, the other is never asked. If both lack
// it, or home lacks it and the other is down, home is still chosen. If neither can connect, home
// is chosen but left unconnected.
TEST(Routing, ProbingChoosesTheApplication) {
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
    // Every row runs once with each application as home, so the table holds from both sides.
    for (const Home& home : k_homes) {
        for (const auto& c : k_cases) {
            SCOPED_TRACE(std::string("home ") + home.name + " " + describe(c.home) + ", other " +
                         describe(c.other));
            const bool studio_home = std::string_view(home.name) == "studio";
            // TwoApps takes the studio's state first and the editor's second, so the row's states
            // are swapped when the editor is home.
            TwoApps apps(studio_home ? c.home : c.other, studio_home ? c.other : c.home, home.tool);
            FakeApp& home_app = studio_home ? apps.studio : apps.editor;
            FakeApp& other_app = studio_home ? apps.editor : apps.studio;

            Client client = open_for(home.tool, std::nullopt, home.app, 30);

            // A row names its choice only as home or not, so the expected suite name comes from
            // the Home entry.
            const std::string chosen = c.home_chosen ? home.name : home.other;
            EXPECT_EQ(chosen, client.suite.name);
            EXPECT_EQ((c.home_chosen ? home_app : other_app).url, client.suite.url);
            EXPECT_EQ(c.connected, client.initialized());
            // In these tests next_id() reports the last id spent: a connected client has used 1 on
            // initialize and 2 before the call, which is why the call below goes out as id 3.
            EXPECT_EQ(c.connected ? 2 : 0, client.next_id());
            if (c.connected) {
                // The fake applications hand out a session id made of their own name plus
                // "-session", which shows that the session came from the chosen application.
                EXPECT_EQ(chosen + "-session", client.session_id().value_or(""));
            } else {
                EXPECT_FALSE(client.session_id().has_value());
            }
            EXPECT_EQ(c.other_asked, other_app.fake.connections() > 0);
            // A down application must see no connection at all, even in rows where the client
            // moves on to the other one.
            if (c.other == State::down) {
                EXPECT_EQ(0, other_app.fake.connections());
            }
            if (c.home == State::down) {
                EXPECT_EQ(0, home_app.fake.connections());
            }

            // The call goes to the chosen application without a second handshake there.
            FakeApp& target = c.home_chosen ? home_app : other_app;
            // GETs are left out of the count, so the call must add exactly one non-GET request at
            // the chosen application.
            const auto before = without_gets(target.fake.requests()).size();
            const auto outcome = client.call(home.tool, Json::object());
            if (c.connected) {
                ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
                const auto after = without_gets(target.fake.requests());
                ASSERT_EQ(before + 1, after.size());
                EXPECT_EQ("tools/call", after.back().method());
                EXPECT_EQ(3, after.back().json()["id"]);
                // A single initialize at the target shows the call reused the handshake made while
                // probing.
                EXPECT_EQ(1u, target.fake.requests("initialize").size());
            } else {
                ASSERT_FALSE(outcome.has_value());
                // In both unconnected rows home is chosen, so the failure names the home suite.
                EXPECT_TRUE(outcome.error().message.starts_with(std::string("the ") + home.name +
                                                                " suite is not reachable ("))
                    << outcome.error().message;
            }
        }
    }
}

// routes_to picks home when both applications list "t", and the one that lists it when only one
// does. It returns "unavailable" when neither lists it. The last row shows the match is exact:
// "T", "t " and "tt" are not "t".
TEST(Routing, PrefersTheHomeApplication) {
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
        // The tool asked for is always "t"; only the lists and the home change between rows.
        EXPECT_EQ(c.want, routes_to("t", c.home, c.studio_tools, c.editor_tools));
    }
}
