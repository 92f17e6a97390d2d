// The status report against fake applications that are up, down or half-working.

#include "selmo_names.hpp"

#include "verbs_fixture.hpp"

using namespace verb_checks;

namespace {

// Builds one expected human-form studio line, for example studio_line(u, "UP") gives "studio
// (generation, u): UP\n"; the label before the URL is 20 characters, the same width as the
// editor's, so the URLs line up.
std::string studio_line(const std::string& url, const std::string& state) {
    return "studio (generation, " + url + "): " + state + "\n";
}

std::string editor_line(const std::string& url, const std::string& state) {
    // The spaces after "editing," pad the label to the same 20 characters as "studio (generation,
    // ", so both URLs start in the same column.
    return "editor (editing,    " + url + "): " + state + "\n";
}

// The state shown for a down studio carries a hint on how to start it, so the expected text has to
// match it byte for byte, em dash included.
const std::string k_studio_down = "down \u2014 open -a QuendaSelmoOS";
const std::string k_editor_down = "down \u2014 launch the Quenda Selmo app";
// The routing line expected whenever no application that is up lists a tool that feeds any of the
// four routes.
const std::string k_nothing_routed =
    "routing: compose \u2192 unavailable, edit \u2192 unavailable, "
    "stitch \u2192 unavailable, duration \u2192 unavailable\n";

// An application that completes the handshake but fails its tool listing.
Handler listing_fails() {
    // Wraps an ordinary handler, which is captured by value, so the handshake and tool calls
    // behave normally and only tools/list answers HTTP 500; the listing of "stitch_video" is
    // therefore never seen.
    return [inner = McpApp{.tools = {"stitch_video"}}.handler()](const Request& request) {
        if (request.method() == "tools/list") {
            return send(http_reply(500, "text/plain", "listing broke"));
        }
        return inner(request);
    };
}

// An application whose listing says there is a second page, which would add "edit_video_clip".
Handler listing_with_a_next_page() {
    // Every method except tools/list goes to the ordinary handler, so only the listing is paged.
    return [inner = McpApp{}.handler()](const Request& request) {
        if (request.method() != "tools/list") {
            return inner(request);
        }
        Json message = request.json();
        // Only the presence of a cursor is checked, not its value, so any second request counts as
        // page two and the listing ends there.
        const bool next_page =
            message["params"].is_object() && message["params"].contains("cursor");
        Json result = Json::object();
        result["tools"] = Json::array();
        // Page one offers "render_video" and page two "edit_video_clip", so the routing shows
        // whether both pages were read.
        result["tools"].push_back(Json{{"name", next_page ? "edit_video_clip" : "render_video"}});
        if (!next_page) {
            // Only page one carries nextCursor; page two leaves it out, which ends the paging
            // after two requests.
            result["nextCursor"] = "page-2";
        }
        // The reply echoes the request's id, which an MCP answer needs so it matches the request.
        return send(http_reply(200, "application/json",
                               to_text(McpApp::answer(message["id"], std::move(result)))));
    };
}

} // namespace

// Both URLs come from closed_url(), and the expected output treats both applications as down.
TEST(StatusVerb, BothDownInBothForms) {
    const std::string studio_url = closed_url();
    const std::string editor_url = closed_url();
    const RunOptions options = pointing_at(studio_url, editor_url);

    const RunResult human = run_selmo({"status"}, options);
    EXPECT_EQ(studio_line(studio_url, k_studio_down) + editor_line(editor_url, k_editor_down) +
                  k_nothing_routed,
              human.out);
    EXPECT_EQ("", human.err);
    // With neither application up the run exits 1, even though it writes nothing on standard
    // error.
    EXPECT_EQ(1, human.status);

    const RunResult json = run_selmo({"status", "--json"}, options);
    // In the JSON form a down side still reports its endpoint and app name, with "tools" as an
    // empty array; only the editor carries "engine", null here because no check was made.
    EXPECT_EQ(
        R"({"studio":{"up":false,"endpoint":")" + studio_url +
            R"(","app":"QuendaSelmoOS","tools":[]},"editor":{"up":false,"endpoint":")" +
            editor_url +
            R"j(","app":"Quenda Selmo (Tauri)","tools":[],"engine":null},)j"
            R"("routing":{"compose":"unavailable","edit":"unavailable","stitch":"unavailable","duration":"unavailable"}})"
            "\n",
        json.out);
    EXPECT_EQ("", json.err);
    EXPECT_EQ(1, json.status);
}

TEST(StatusVerb, BothUpWithRoutesAndAnEngineObject) {
    // Here the routes come out as compose and edit to the editor (render_video, edit_video_clip),
    // duration to the studio (get_audio_duration), and stitch to the studio even though both offer
    // stitch_video.
    const Apps apps(McpApp{.tools = {"generate_image_file", "stitch_video", "get_audio_duration"}},
                    answering({"render_video", "edit_video_clip", "stitch_video", "check_ffmpeg"},
                              "ffmpeg 6.1", Json::parse(R"({"version":"6.1","hw":["vt"]})")));
    const RunResult human = apps.run({"status"});
    EXPECT_EQ(studio_line(apps.studio.url(), "UP") +
                  editor_line(apps.editor.url(), R"(UP  engine: {"version":"6.1","hw":["vt"]})") +
                  "routing: compose \u2192 editor, edit \u2192 editor, stitch \u2192 studio, "
                  "duration \u2192 studio\n",
              human.out);
    EXPECT_EQ("", human.err);
    EXPECT_EQ(0, human.status);
    // The engine check goes to the editor as check_ffmpeg with empty arguments.
    EXPECT_EQ(R"({"name":"check_ffmpeg","arguments":{}})", sent_call(apps.editor));

    const RunResult json = apps.run({"status", "--json"});
    EXPECT_EQ(
        R"({"studio":{"up":true,"endpoint":")" + apps.studio.url() +
            R"(","app":"QuendaSelmoOS","tools":["generate_image_file","stitch_video","get_audio_duration"]},)"
            R"("editor":{"up":true,"endpoint":")" +
            apps.editor.url() +
            R"j(","app":"Quenda Selmo (Tauri)","tools":["render_video","edit_video_clip","stitch_video","check_ffmpeg"],)j"
            R"("engine":{"version":"6.1","hw":["vt"]}},)"
            R"("routing":{"compose":"editor","edit":"editor","stitch":"studio","duration":"studio"}})"
            "\n",
        json.out);
    EXPECT_EQ(0, json.status);
}

// One application up is enough for exit status 0; the studio is shown down and only compose
// routes, to the editor.
TEST(StatusVerb, OneSuiteUpIsEnough) {
    const FakeSuite editor(McpApp{.tools = {"render_video"}}.handler());
    const std::string studio_url = closed_url();
    const RunResult run = run_selmo({"status"}, pointing_at(studio_url, editor.url()));
    EXPECT_EQ(studio_line(studio_url, k_studio_down) + editor_line(editor.url(), "UP") +
                  "routing: compose \u2192 editor, edit \u2192 unavailable, stitch \u2192 "
                  "unavailable, duration \u2192 unavailable\n",
              run.out);
    EXPECT_EQ(0, run.status);
}

// With no structured content the engine is the result text as a JSON string, quotes escaped; an
// empty text still shows as "" rather than disappearing.
TEST(StatusVerb, EngineWithoutStructuredContentIsItsText) {
    const struct {
        std::string text;
        std::string shown;
    } k_cases[] = {
        {"ffmpeg 6.1 \"full\"", R"("ffmpeg 6.1 \"full\"")"},
        {"", R"("")"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.text);
        // Neither side lists a routing tool, so every case ends with the nothing-routed line.
        const Apps apps(McpApp{.tools = {}}, answering({"check_ffmpeg"}, c.text, nullptr));
        const RunResult human = apps.run({"status"});
        EXPECT_EQ(studio_line(apps.studio.url(), "UP") +
                      editor_line(apps.editor.url(), "UP  engine: " + c.shown) + k_nothing_routed,
                  human.out);
    }
    const Apps apps(McpApp{.tools = {}}, answering({"check_ffmpeg"}, "", nullptr));
    const RunResult json = apps.run({"status", "--json"});
    // The JSON engine is the empty string here, which keeps it apart from the null of a check that
    // was not made or that failed.
    EXPECT_NE(std::string::npos, json.out.find(R"("tools":["check_ffmpeg"],"engine":""},)"))
        << json.out;
}

// The studio alone offers check_ffmpeg, so it is asked, yet the result is reported on the editor's
// line; the studio's JSON entry has no "engine" key at all.
TEST(StatusVerb, EngineOfferedOnlyByTheStudioShowsOnTheEditorsLine) {
    const Apps apps(answering({"check_ffmpeg"}, "", Json::parse(R"({"ok":true})")),
                    McpApp{.tools = {"render_video"}});
    const RunResult human = apps.run({"status"});
    EXPECT_EQ(studio_line(apps.studio.url(), "UP") +
                  editor_line(apps.editor.url(), R"(UP  engine: {"ok":true})") +
                  "routing: compose \u2192 editor, edit \u2192 unavailable, stitch \u2192 "
                  "unavailable, duration \u2192 unavailable\n",
              human.out);
    EXPECT_EQ(R"({"name":"check_ffmpeg","arguments":{}})", sent_call(apps.studio));
    // The editor, which does not list the check, receives no tools/call.
    EXPECT_EQ(0u, apps.editor.requests("tools/call").size());

    const RunResult json = apps.run({"status", "--json"});
    EXPECT_NE(std::string::npos, json.out.find(R"("tools":["check_ffmpeg"]},"editor":{"up":true,)"))
        << json.out;
    EXPECT_NE(std::string::npos,
              json.out.find(R"("tools":["render_video"],"engine":{"ok":true}},"routing")"))
        << json.out;
}

// When both list check_ffmpeg only the editor is asked, and its text is the one shown.
TEST(StatusVerb, BothOfferingTheEngineCheckAsksOnlyTheEditor) {
    const Apps apps(answering({"check_ffmpeg"}, "studio's", nullptr),
                    answering({"check_ffmpeg"}, "editor's", nullptr));
    const RunResult run = apps.run({"status"});
    EXPECT_EQ(0u, apps.studio.requests("tools/call").size());
    EXPECT_EQ(R"({"name":"check_ffmpeg","arguments":{}})", sent_call(apps.editor));
    EXPECT_EQ(studio_line(apps.studio.url(), "UP") +
                  editor_line(apps.editor.url(), R"(UP  engine: "editor's")") + k_nothing_routed,
              run.out);
}

// A failing engine check does not mark the editor down: the line has no engine part, the JSON
// engine is null, and the status stays 0.
TEST(StatusVerb, FailingEngineCheckLeavesBothUp) {
    const Apps apps(McpApp{.tools = {}}, failing({"check_ffmpeg"}, "ffmpeg missing"));
    const RunResult human = apps.run({"status"});
    EXPECT_EQ(studio_line(apps.studio.url(), "UP") + editor_line(apps.editor.url(), "UP") +
                  k_nothing_routed,
              human.out);
    EXPECT_EQ(0, human.status);
    const RunResult json = apps.run({"status", "--json"});
    EXPECT_NE(std::string::npos, json.out.find(R"("tools":["check_ffmpeg"],"engine":null})"))
        << json.out;
    // Over the human and the JSON run together the editor received two tools/call requests.
    EXPECT_EQ(2u, apps.editor.requests("tools/call").size());
}

// A listing that fails marks the studio down even though its handshake worked, and its tools show
// as []; an empty but successful listing keeps the editor up, so the run exits 0.
TEST(StatusVerb, FailedListingIsDownAndAnEmptyListIsUp) {
    const FakeSuite studio(listing_fails());
    const FakeSuite editor(McpApp{.tools = {}}.handler());
    const RunOptions options = pointing_at(studio.url(), editor.url());
    const RunResult human = run_selmo({"status"}, options);
    EXPECT_EQ(studio_line(studio.url(), k_studio_down) + editor_line(editor.url(), "UP") +
                  k_nothing_routed,
              human.out);
    EXPECT_EQ(0, human.status);
    const RunResult json = run_selmo({"status", "--json"}, options);
    EXPECT_EQ(
        R"({"studio":{"up":false,"endpoint":")" + studio.url() +
            R"(","app":"QuendaSelmoOS","tools":[]},"editor":{"up":true,"endpoint":")" +
            editor.url() +
            R"j(","app":"Quenda Selmo (Tauri)","tools":[],"engine":null},)j"
            R"("routing":{"compose":"unavailable","edit":"unavailable","stitch":"unavailable","duration":"unavailable"}})"
            "\n",
        json.out);
}

// Unknown flags and stray words are ignored, while --json still takes effect wherever it appears
// among the arguments.
TEST(StatusVerb, ExtraArgumentsChangeNothing) {
    const Apps apps(McpApp{.tools = {"stitch_video"}}, McpApp{.tools = {"render_video"}});
    const RunResult human = apps.run({"status", "--timeout", "1", "now", "--app", "tauri"});
    EXPECT_EQ(studio_line(apps.studio.url(), "UP") + editor_line(apps.editor.url(), "UP") +
                  "routing: compose \u2192 editor, edit \u2192 unavailable, stitch \u2192 studio, "
                  "duration \u2192 unavailable\n",
              human.out);
    EXPECT_EQ("", human.err);
    EXPECT_EQ(0, human.status);
    const RunResult json = apps.run({"status", "words", "--json", "--timeout", "1"});
    EXPECT_EQ(
        R"({"studio":{"up":true,"endpoint":")" + apps.studio.url() +
            R"(","app":"QuendaSelmoOS","tools":["stitch_video"]},"editor":{"up":true,"endpoint":")" +
            apps.editor.url() +
            R"j(","app":"Quenda Selmo (Tauri)","tools":["render_video"],"engine":null},)j"
            R"("routing":{"compose":"editor","edit":"unavailable","stitch":"studio","duration":"unavailable"}})"
            "\n",
        json.out);
    EXPECT_EQ(0, json.status);
}

// The editor must see two listings, the second sending back the cursor "page-2", and edit routes
// to the editor only because "edit_video_clip" came on page two.
TEST(StatusVerb, FollowsTheToolListingToItsLastPage) {
    // A tool on a later page is still offered: it must route there, not read "unavailable".
    const FakeSuite studio(McpApp{.tools = {}}.handler());
    const FakeSuite editor(listing_with_a_next_page());
    const RunResult run = run_selmo({"status"}, pointing_at(studio.url(), editor.url()));
    const auto listings = editor.requests("tools/list");
    ASSERT_EQ(2u, listings.size());
    EXPECT_EQ(R"({"cursor":"page-2"})", to_text(listings[1].json()["params"]));
    EXPECT_EQ(studio_line(studio.url(), "UP") + editor_line(editor.url(), "UP") +
                  "routing: compose \u2192 editor, edit \u2192 editor, stitch \u2192 "
                  "unavailable, duration \u2192 unavailable\n",
              run.out);
}
