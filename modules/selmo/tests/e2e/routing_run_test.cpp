// Routing, seen from outside: which application gets the call, and who else is contacted.

#include "selmo_names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "verbs_fixture.hpp"

using namespace verb_checks;

TEST(RoutingRun, BothOfferingGoesHomeAndLeavesTheOtherAlone) {
    // Both applications offer every routed tool, so each verb can only be sent to its home
    // application.
    const std::vector<std::string> routed = {"render_video", "edit_video_clip", "stitch_video",
                                             "get_audio_duration"};
    const struct {
        std::vector<std::string> args;
        Served home;
        std::string tool;
    } k_cases[] = {
        {{"compose", "-"}, Served::editor, "render_video"},
        {{"edit", "c.mp4"}, Served::editor, "edit_video_clip"},
        {{"stitch", "a.png"}, Served::studio, "stitch_video"},
        {{"duration", "a.wav"}, Served::editor, "get_audio_duration"},
    };
    // Each case gets its own pair of fakes, so request and connection counts from one run never
    // mix with another's.
    std::vector<std::unique_ptr<Apps>> apps;
    for (std::size_t i = 0; i < std::size(k_cases); ++i) {
        apps.push_back(std::make_unique<Apps>(McpApp{.tools = routed}, McpApp{.tools = routed}));
    }
    // run_all returns one result per index; runs[i] is read against k_cases[i] and apps[i].
    const auto runs = run_all(std::size(k_cases),
                              [&](std::size_t i) { return apps[i]->run(k_cases[i].args, "{}"); });
    for (std::size_t i = 0; i < std::size(k_cases); ++i) {
        const auto& c = k_cases[i];
        SCOPED_TRACE(testing::PrintToString(c.args));
        const FakeSuite& home = c.home == Served::studio ? apps[i]->studio : apps[i]->editor;
        const FakeSuite& other = c.home == Served::studio ? apps[i]->editor : apps[i]->studio;
        EXPECT_EQ(1u, home.requests("tools/call").size());
        // Zero connections means the other application was not even probed, not merely that it got
        // no call.
        EXPECT_EQ(0, other.connections());
        EXPECT_EQ("/out/" + c.tool + ".bin\n", runs[i].out);
        EXPECT_EQ(0, runs[i].status);
    }
}

TEST(RoutingRun, StitchGoesToTheEditorWhenOnlyItOffersTheTool) {
    // Apps takes the studio first and the editor second. Here the studio lists only list_gallery,
    // and the editor offers stitch_video.
    const Apps apps(McpApp{.tools = {"list_gallery"}}, McpApp{.tools = {"stitch_video"}});
    const RunResult run = apps.run({"stitch", "a.png", "--json"});
    // Stitch's home is the studio, yet the call goes to the editor, the only side offering the
    // tool. sent_call shows the params it received.
    EXPECT_EQ(R"({"name":"stitch_video","arguments":{"image_paths":["a.png"]}})",
              sent_call(apps.editor));
    EXPECT_EQ(0u, apps.studio.requests("tools/call").size());
    EXPECT_EQ(R"({"ok":true,"suite":"editor","tool":"stitch_video","text":"ok",)"
              R"("structured":{"path":"/out/stitch_video.bin"}})"
              "\n",
              run.out);
    EXPECT_EQ(0, run.status);
}

TEST(RoutingRun, ProbingChoosesByWhoAnswersAndWhoOffers) {
    // duration's home is the editor. Each side is up with the tool, up without it, or down.
    enum Side { offers, answers, down };
    const struct {
        Side editor;
        Side studio;
        Served want;
    } k_cases[] = {
        {answers, offers, Served::studio},  {down, offers, Served::studio},
        {answers, answers, Served::editor}, {answers, down, Served::editor},
        {down, answers, Served::studio},
    };
    // A side that does not offer still lists some other tool, so it answers the listing without
    // get_audio_duration.
    const auto app_for = [](Side side) {
        return McpApp{.tools = side == offers ? std::vector<std::string>{"get_audio_duration"}
                                              : std::vector<std::string>{"check_ffmpeg"}};
    };
    std::vector<std::unique_ptr<Apps>> apps;
    for (const auto& c : k_cases) {
        // The studio is constructed first, as Apps expects; a down side still gets a fake, but its
        // URL is replaced below.
        apps.push_back(std::make_unique<Apps>(app_for(c.studio), app_for(c.editor)));
    }
    // One refused URL serves every down side in every case.
    const std::string closed = closed_url();
    const auto runs = run_all(std::size(k_cases), [&](std::size_t i) {
        const auto& c = k_cases[i];
        return run_selmo({"duration", "a.wav", "--json"},
                         pointing_at(c.studio == down ? closed : apps[i]->studio.url(),
                                     c.editor == down ? closed : apps[i]->editor.url()));
    });
    for (std::size_t i = 0; i < std::size(k_cases); ++i) {
        const auto& c = k_cases[i];
        // The enum values print as numbers: 0 offers, 1 answers, 2 down.
        SCOPED_TRACE(testing::Message() << "editor " << c.editor << ", studio " << c.studio);
        const std::string suite = c.want == Served::studio ? "studio" : "editor";
        EXPECT_EQ(
            R"({"ok":true,"suite":")" + suite +
                R"(","tool":"get_audio_duration","text":"ok","structured":{"path":"/out/get_audio_duration.bin"}})"
                "\n",
            runs[i].out);
        const FakeSuite& served = c.want == Served::studio ? apps[i]->studio : apps[i]->editor;
        EXPECT_EQ(R"({"name":"get_audio_duration","arguments":{"audioPath":"a.wav"}})",
                  sent_call(served));
    }
}

TEST(RoutingRun, BothDownFailsNamingTheHomeSuite) {
    const std::string closed = closed_url();
    // Stitch's home is the studio, so with both sides refused, the error names the studio suite
    // and the refused URL.
    const RunResult run = run_selmo({"stitch", "a.png"}, pointing_at(closed, closed));
    EXPECT_TRUE(run.err.starts_with("brovik-selmo: the studio suite is not reachable (" + closed))
        << run.err;
    EXPECT_TRUE(
        run.err.ends_with(") \u2014 is the QuendaSelmoOS app running? open -a QuendaSelmoOS\n"))
        << run.err;
    EXPECT_EQ("", run.out);
    // Nothing goes to standard output, and the failure exits with status 1.
    EXPECT_EQ(1, run.status);
}

TEST(RoutingRun, AppTauriWithTheEditorDownFailsWithoutTryingTheStudio) {
    // This studio even offers the editor's tools, which makes its zero connections show that
    // forcing skipped probing, not that probing found nothing.
    const FakeSuite studio(McpApp{.tools = k_editor_tools}.handler());
    const std::string closed = closed_url();
    const RunResult run =
        run_selmo({"duration", "a.wav", "--app", "tauri"}, pointing_at(studio.url(), closed));
    EXPECT_TRUE(run.err.starts_with("brovik-selmo: the editor suite is not reachable (" + closed))
        << run.err;
    EXPECT_TRUE(run.err.ends_with(") \u2014 is the Quenda Selmo (Tauri) app running? launch the "
                                  "Quenda Selmo app\n"))
        << run.err;
    EXPECT_EQ("", run.out);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(0, studio.connections());
}

TEST(RoutingRun, AppForcesAnApplicationWithoutProbing) {
    // The studio does not even list the tool; forcing sends the call there without a listing.
    const struct {
        std::vector<std::string> args;
        Served want;
    } k_cases[] = {
        {{"compose", "-", "--app", "swift"}, Served::studio},
        {{"edit", "c.mp4", "--app", "studio"}, Served::studio},
        {{"stitch", "a.png", "--app", "tauri"}, Served::editor},
        {{"stitch", "a.png", "--app", "editor"}, Served::editor},
    };
    std::vector<std::unique_ptr<Apps>> apps;
    for (std::size_t i = 0; i < std::size(k_cases); ++i) {
        apps.push_back(std::make_unique<Apps>(McpApp{.tools = {}}, McpApp{.tools = {}}));
    }
    const auto runs = run_all(std::size(k_cases),
                              [&](std::size_t i) { return apps[i]->run(k_cases[i].args, "{}"); });
    for (std::size_t i = 0; i < std::size(k_cases); ++i) {
        const auto& c = k_cases[i];
        SCOPED_TRACE(testing::PrintToString(c.args));
        const FakeSuite& forced = c.want == Served::studio ? apps[i]->studio : apps[i]->editor;
        const FakeSuite& other = c.want == Served::studio ? apps[i]->editor : apps[i]->studio;
        EXPECT_EQ(1u, forced.requests("tools/call").size());
        // No tools/list reaches the forced side, which shows the call is sent without a listing.
        EXPECT_EQ(0u, forced.requests("tools/list").size());
        EXPECT_EQ(0, other.connections());
        EXPECT_EQ(0, runs[i].status);
    }
}

TEST(RoutingRun, AppValuesThatForceNothingLeaveItToProbing) {
    // Only the studio offers the tool, so probing sends duration there.
    const std::vector<std::vector<std::string>> k_cases = {
        {"duration", "a.wav", "--app", "Tauri"},
        {"duration", "a.wav", "--app"},
        {"duration", "a.wav", "--app", "x", "--app", "tauri"},
    };
    std::vector<std::unique_ptr<Apps>> apps;
    for (std::size_t i = 0; i < k_cases.size(); ++i) {
        apps.push_back(
            std::make_unique<Apps>(McpApp{.tools = {"get_audio_duration"}}, McpApp{.tools = {}}));
    }
    const auto runs =
        run_all(k_cases.size(), [&](std::size_t i) { return apps[i]->run(k_cases[i]); });
    for (std::size_t i = 0; i < k_cases.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(k_cases[i]));
        EXPECT_EQ(1u, apps[i]->studio.requests("tools/call").size());
        // The editor is probed once with a listing and, lacking the tool, gets no call; the studio
        // then gets the call.
        EXPECT_EQ(1u, apps[i]->editor.requests("tools/list").size());
        EXPECT_EQ(0, runs[i].status);
    }
}
