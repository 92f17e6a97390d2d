// project: save, list and open, and what each needs; planned in-process from the command line.

#include "selmo_names.hpp"

#include <string>

#include "plan_checks.hpp"
#include "temp_file.hpp"

using namespace plan_checks;
using verb_checks::TempFile;

// The third string in a row is the text on standard input. With no path, save reads that text, and
// --id goes out as the string project_id after the storyboard.
TEST(ProjectVerb, SaveSendsNameStoryboardAndId) {
    const TempFile board(k_board);
    // The spread-out input arrives compact, with members kept in the order written ("b" before
    // "a"). "-" also reads standard input, so the JSON text null arrives as the string "null".
    expect_calls(
        App::studio,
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

// list ignores a stray positional and --app. open takes its id from the positional or else from
// --id, and the positional wins when both are given.
TEST(ProjectVerb, ListAndOpen) {
    expect_calls(App::studio, {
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

TEST(ProjectVerb, UsageErrorsBeforeAnyConnection) {
    // Sub-verbs must match exactly, so "Save" and "lists" are refused rather than folded or
    // prefix-matched. An option standing last with no value counts as absent.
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
