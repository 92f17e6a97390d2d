// render: a storyboard from a file or standard input, or a project by id; planned in-process from
// the command line.

#include "selmo_names.hpp"

#include <string>

#include "plan_checks.hpp"
#include "temp_file.hpp"

using namespace plan_checks;
using verb_checks::TempFile;

// The file's indented storyboard goes out compacted inside one JSON string. --name follows it as
// its own member, while --app never reaches the arguments.
TEST(RenderVerb, SendsTheStoryboardAsOneCompactString) {
    const TempFile board(k_board);
    // --draft switches the tool to draft_storyboard and, like "-", takes the document from
    // standard input, so "[1, 2]" arrives as "[1,2]".
    expect_calls(
        App::studio,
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

// With a project id, neither the path nor standard input is read, so a missing file or "not json"
// causes no error, and --name is dropped.
TEST(RenderVerb, ProjectFormReadsNoDocument) {
    expect_calls(
        App::studio,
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

// The conflict is refused as a usage error before any call is made.
TEST(RenderVerb, DraftRefusesAProject) {
    expect_usage_errors({
        {{"render", "--project", "p", "--draft"},
         "--draft drafts a new storyboard; it can't take --project"},
    });
}
