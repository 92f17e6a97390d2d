// render, project and compose: the verbs that read storyboards and timelines.

#include "selmo_names.hpp"

#include "verbs_fixture.hpp"

using namespace verb_checks;

namespace {

// A storyboard as a person writes it: indented, on several lines, members not in sorted order.
constexpr const char* k_board = "{\n  \"title\" : \"Trip\",\n  \"scenes\": [\n"
                                "    { \"text\": \"Day one\", \"seconds\": 4.5 },\n"
                                "    { \"text\": \"na\u00efve\" }\n  ]\n}\n";
// The same board as it has to arrive: compact text inside a JSON string.
constexpr const char* k_board_sent =
    R"("{\"title\":\"Trip\",\"scenes\":[{\"text\":\"Day one\",\"seconds\":4.5},{\"text\":\"na)"
    "\u00efve"
    R"(\"}]}")";

// k_board_sent brings its own quotes, so before ends at "storyboard_json": and after begins with
// the next comma or the closing braces.
std::string with_board(const std::string& before, const std::string& after) {
    return before + k_board_sent + after;
}

} // namespace

// In the --name "Trip cut" row, the name member lands after storyboard_json even though --name
// stands first on the command line.
TEST(RenderVerb, SendsTheStoryboardAsOneCompactString) {
    const TempFile board(k_board);
    expect_calls(
        Served::studio,
        {
            {{"render", board.path()},
             with_board(R"({"name":"render_storyboard","arguments":{"storyboard_json":)", "}}")},
            {{"render", "--name", "Trip cut", "--app", "tauri", board.path()},
             with_board(R"({"name":"render_storyboard","arguments":{"storyboard_json":)",
                        R"(,"name":"Trip cut"}})")},
            {{"render", "--draft"},
             R"({"name":"draft_storyboard","arguments":{"storyboard_json":"{\"a\":1}"}})",
             "{ \"a\": 1 }\n"},
            {{"render", "-", "--name", "n"},
             R"({"name":"render_storyboard","arguments":{"storyboard_json":"[1,2]","name":"n"}})",
             "[1, 2]"},
        });
}

// The first row carries a path and also "not json" on standard input. The call still succeeds with
// only project_id, which shows neither source is opened.
TEST(RenderVerb, ProjectFormReadsNoDocument) {
    expect_calls(
        Served::studio,
        {
            {{"render", "--project", "p-42", "/no/such/board.json"},
             R"({"name":"render_storyboard","arguments":{"project_id":"p-42"}})",
             "not json"},
            {{"render", "--project", "Trip", "--name", "ignored"},
             R"({"name":"render_storyboard","arguments":{"project_id":"Trip"}})"},
            // With no value, --project falls back to the storyboard form and reads standard input.
            {{"render", "--project"},
             R"({"name":"render_storyboard","arguments":{"storyboard_json":"\"s\""}})",
             "\"s\""},
        });
}

TEST(RenderVerb, DraftRefusesAProject) {
    expect_usage_errors({
        {{"render", "--project", "p", "--draft"},
         "--draft drafts a new storyboard; it can't take --project"},
    });
}

// In the --id row there is no path, so the storyboard comes from standard input, and the id goes
// out as the string "7", not a number.
TEST(ProjectVerb, SaveSendsNameStoryboardAndId) {
    const TempFile board(k_board);
    expect_calls(
        Served::studio,
        {
            {{"project", "save", "--id", "7", "--name", "Trip"},
             R"({"name":"project_save","arguments":{"name":"Trip","storyboard_json":"{\"b\":1,\"a\":2}","project_id":"7"}})",
             "{ \"b\": 1,\n \"a\": 2 }"},
            {{"project", "save", board.path(), "--name", "Trip"},
             with_board(R"({"name":"project_save","arguments":{"name":"Trip","storyboard_json":)",
                        "}}")},
            {{"project", "save", "-", "--name", "N"},
             R"({"name":"project_save","arguments":{"name":"N","storyboard_json":"null"}})",
             "null"},
        });
}

// "extra" and --app tauri leave project_list with empty arguments, and for open a positional name
// overrides --id.
TEST(ProjectVerb, ListAndOpen) {
    expect_calls(Served::studio, {
                                     {{"project", "list", "extra", "--app", "tauri"},
                                      R"({"name":"project_list","arguments":{}})"},
                                     {{"project", "open", "Trip"},
                                      R"({"name":"project_open","arguments":{"id":"Trip"}})"},
                                     {{"project", "open", "--id", "p-9"},
                                      R"({"name":"project_open","arguments":{"id":"p-9"}})"},
                                     {{"project", "open", "--id", "p-9", "Trip"},
                                      R"({"name":"project_open","arguments":{"id":"Trip"}})"},
                                 });
}

// A value-less --name or --id at the end is treated the same as leaving the option out.
TEST(ProjectVerb, UsageErrorsBeforeAnyConnection) {
    expect_usage_errors({
        {{"project"}, "project needs a sub-verb: save | list | open"},
        {{"project", "Save"}, "unknown project sub-verb 'Save' \u2014 save | list | open"},
        {{"project", "lists"}, "unknown project sub-verb 'lists' \u2014 save | list | open"},
        // The name is checked before the document: a missing file is not a read error here.
        {{"project", "save", "/no/such/board.json"}, "project save needs --name"},
        {{"project", "save", "/no/such/board.json", "--name"}, "project save needs --name"},
        {{"project", "open"}, "project open needs a project id or name"},
        {{"project", "open", "--id"}, "project open needs a project id or name"},
    });
}

// Compose fills in width, height, fps and crf. "16:9" gives 1920x1080, "1:1" gives 1080x1080, and
// anything else, including no aspect, gives 1080x1920, with fps 30 and crf 20.
TEST(ComposeVerb, CompletesFrameRateAndQuality) {
    // Each expected row closes the arguments' value and then the call, so object rows end in "}}"
    // and the array row ends in one "}".
    const std::string head = R"({"name":"render_video","arguments":)";
    // Used for " 16:9" with its leading space, "4:3" and the number 5. None is an exact known
    // aspect, so each loses aspect and takes 1080x1920.
    const std::string portrait = R"({"width":1080,"height":1920,"fps":30,"crf":20}})";
    // Members already present are kept as given, even "x" or null, and only missing ones are
    // appended in the order width, height, fps, crf. aspect is removed by moving the last member
    // into its slot, so {"title":"t","aspect":"1:1","width":720} becomes title, width 720, then
    // height 1080. A document that is not an object goes out unchanged.
    expect_calls(
        Served::editor,
        {
            {{"compose"},
             head + R"({"clips":[{"src":"a.mp4"}],"width":1920,"height":1080,"fps":30,"crf":20}})",
             R"({"aspect":"16:9","clips":[{"src":"a.mp4"}]})"},
            {{"compose"},
             head + R"({"title":"t","width":720,"height":1080,"fps":30,"crf":20}})",
             R"({"title":"t","aspect":"1:1","width":720})"},
            // The last member takes the place of "aspect".
            {{"compose"},
             head + R"({"a":1,"c":3,"b":2,"width":1080,"height":1080,"fps":30,"crf":20}})",
             R"({"a":1,"aspect":"1:1","b":2,"c":3})"},
            {{"compose"},
             head + R"({"fps":24,"crf":18,"width":1080,"height":1920}})",
             R"({"fps":24,"crf":18})"},
            {{"compose"},
             head + R"({"width":"x","height":1920,"fps":30,"crf":20}})",
             R"({"width":"x"})"},
            {{"compose"},
             head + R"({"width":null,"height":1080,"fps":30,"crf":20}})",
             R"({"width":null,"aspect":"16:9"})"},
            {{"compose"}, head + portrait, R"({"aspect":" 16:9"})"},
            {{"compose"}, head + portrait, R"({"aspect":"4:3"})"},
            {{"compose"}, head + portrait, R"({"aspect":5})"},
            {{"compose"}, head + R"([{"aspect":"16:9"},2]})", R"([{"aspect":"16:9"},2])"},
        });
}

// The indented file and the compact text on standard input produce the same call, and "-" reads
// standard input just as a missing path does.
TEST(ComposeVerb, ReadsAFileOrStandardInput) {
    const TempFile timeline("{\n  \"aspect\": \"16:9\",\n  \"clips\": []\n}\n");
    const std::string want =
        R"({"name":"render_video","arguments":{"clips":[],"width":1920,"height":1080,"fps":30,"crf":20}})";
    expect_calls(Served::editor, {
                                     {{"compose", timeline.path()}, want},
                                     {{"compose", "-"}, want, R"({"aspect":"16:9","clips":[]})"},
                                 });
}

TEST(DocumentVerbs, ReadFailuresEndTheRunBeforeAnyConnection) {
    // The system's and the JSON reader's own words follow these prefixes.
    const TempFile bad("{\"a\": 1} trailing");
    // The bad file holds a complete object followed by more text, which the JSON reader refuses.
    // The project save row passes --name, so the read itself is what fails.
    const struct {
        std::vector<std::string> args;
        std::string prefix;
        // The bare compose row sets "" here so that an empty standard input reaches the JSON
        // reader and fails as invalid JSON.
        std::optional<std::string> input = std::nullopt;
    } k_cases[] = {
        {{"compose", "/no/such/timeline.json"}, "read /no/such/timeline.json: "},
        {{"compose"}, "input is not valid JSON: ", ""},
        {{"render", bad.path()}, "input is not valid JSON: "},
        {{"project", "save", "--name", "n", "/no/such/board.json"}, "read /no/such/board.json: "},
    };
    // Each case gets its own app, so each connections() count covers only that case's run.
    const auto apps = fresh_apps(std::size(k_cases));
    const auto runs = run_all(std::size(k_cases), [&](std::size_t i) {
        // Runs the case's arguments with its standard-input text, where one is set.
        return apps[i]->run(k_cases[i].args, k_cases[i].input);
    });
    for (std::size_t i = 0; i < std::size(k_cases); ++i) {
        SCOPED_TRACE(testing::PrintToString(k_cases[i].args));
        const std::string& err = runs[i].err;
        EXPECT_EQ("", runs[i].out);
        EXPECT_TRUE(err.starts_with("brovik-selmo: " + k_cases[i].prefix)) << err;
        // The first newline must be the last character, so the message is exactly one line.
        EXPECT_EQ(err.size() - 1, err.find('\n')) << err;
        EXPECT_EQ(1, runs[i].status);
        // Zero connections shows the read failed before the app was contacted.
        EXPECT_EQ(0, apps[i]->connections());
    }
}

// In JSON mode the same failure comes back on stdout as an object with ok false and the read
// message as error, with nothing on stderr.
TEST(DocumentVerbs, ReadFailureInJsonMode) {
    const Apps apps;
    const RunResult run = apps.run({"compose", "/no/such/timeline.json", "--json"});
    EXPECT_TRUE(run.out.starts_with(R"({"ok":false,"error":"read /no/such/timeline.json: )"))
        << run.out;
    // The error string runs to the end, then the object closes and a single newline follows.
    EXPECT_TRUE(run.out.ends_with("\"}\n")) << run.out;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(0, apps.connections());
}

// With standard input closed, verbs that take no document still succeed. compose reads standard
// input only when it has no path.
TEST(DocumentVerbs, StandardInputIsReadOnlyForADocument) {
    const TempFile timeline(R"({"clips":[]})");
    const struct {
        std::vector<std::string> args;
        std::string want;
    } k_cases[] = {
        {{"render", "--project", "p-1"},
         R"({"name":"render_storyboard","arguments":{"project_id":"p-1"}})"},
        {{"project", "open", "Trip"}, R"({"name":"project_open","arguments":{"id":"Trip"}})"},
        {{"image", "p"}, R"({"name":"generate_image_file","arguments":{"prompt":"p"}})"},
    };
    const auto apps = fresh_apps(std::size(k_cases));
    const auto runs = run_all(std::size(k_cases), [&](std::size_t i) {
        RunOptions options = apps[i]->options();
        // A closed standard input makes any read of it fail, so a zero status shows these runs
        // never tried to read it.
        options.close_stdin = true;
        return run_selmo(k_cases[i].args, options);
    });
    for (std::size_t i = 0; i < std::size(k_cases); ++i) {
        SCOPED_TRACE(testing::PrintToString(k_cases[i].args));
        // Each app's studio recorded exactly the expected call, planned without any document.
        EXPECT_EQ(k_cases[i].want, sent_call(apps[i]->studio));
        EXPECT_EQ("", runs[i].err);
        EXPECT_EQ(0, runs[i].status);
    }

    // compose with a file leaves standard input alone; without one it has to read it.
    const Apps editing;
    RunOptions options = editing.options();
    options.close_stdin = true;
    // The timeline comes from the file, so the closed standard input does not matter.
    const RunResult from_file = run_selmo({"compose", timeline.path()}, options);
    EXPECT_EQ(0, from_file.status) << from_file.err;
    const RunResult from_stdin = run_selmo({"compose"}, options);
    // Without a path, compose reads standard input, and the closed stream fails with a "stdin: "
    // message.
    EXPECT_TRUE(from_stdin.err.starts_with("brovik-selmo: stdin: ")) << from_stdin.err;
    EXPECT_EQ(1, from_stdin.status);
    // Only the file run reached the editor, since the failed read made no call.
    EXPECT_EQ(1u, editing.editor.requests("tools/call").size());
}
