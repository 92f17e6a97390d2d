// The verbs that read a document, through the built binary: a document that cannot be read ends
// the run before any connection, and standard input is read only for a document.

#include "selmo_names.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "verbs_fixture.hpp"

using namespace verb_checks;

// Each case is a command whose document cannot be read: a missing file, empty standard input, or a
// file with text after its JSON. All cases run at once, each against its own fresh applications,
// and every one must end before any connection is made.
TEST(DocumentVerbs, ReadFailuresEndTheRunBeforeAnyConnection) {
    // The system's and the JSON reader's own words follow these prefixes.
    const TempFile bad("{\"a\": 1} trailing");
    const struct {
        std::vector<std::string> args;
        std::string prefix;
        // Only the case given a value here has something fed to its standard input; an empty
        // string is not JSON, so compose without a file fails in the JSON reader.
        std::optional<std::string> input = std::nullopt;
    } k_cases[] = {
        {{"compose", "/no/such/timeline.json"}, "read /no/such/timeline.json: "},
        {{"compose"}, "input is not valid JSON: ", ""},
        {{"render", bad.path()}, "input is not valid JSON: "},
        {{"project", "save", "--name", "n", "/no/such/board.json"}, "read /no/such/board.json: "},
    };
    // Fresh applications per case keep each connection count to its own run.
    const auto apps = fresh_apps(std::size(k_cases));
    const auto runs = run_all(std::size(k_cases), [&](std::size_t i) {
        return apps[i]->run(k_cases[i].args, k_cases[i].input);
    });
    for (std::size_t i = 0; i < std::size(k_cases); ++i) {
        SCOPED_TRACE(testing::PrintToString(k_cases[i].args));
        const std::string& err = runs[i].err;
        EXPECT_EQ("", runs[i].out);
        EXPECT_TRUE(err.starts_with("brovik-selmo: " + k_cases[i].prefix)) << err;
        // The first newline must be the last byte, so the message is exactly one line: "a\n"
        // passes, while "a\nb\n" and "a" fail.
        EXPECT_EQ(err.size() - 1, err.find('\n')) << err;
        EXPECT_EQ(1, runs[i].status);
        EXPECT_EQ(0, apps[i]->connections());
    }
}

TEST(DocumentVerbs, ReadFailureInJsonMode) {
    const Apps apps;
    const RunResult run = apps.run({"compose", "/no/such/timeline.json", "--json"});
    // In JSON mode the failure is the error field of a one-line object on standard output, with
    // nothing on standard error.
    EXPECT_TRUE(run.out.starts_with(R"({"ok":false,"error":"read /no/such/timeline.json: )"))
        << run.out;
    // The message closes the string and the object, and a single newline follows.
    EXPECT_TRUE(run.out.ends_with("\"}\n")) << run.out;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(0, apps.connections());
}

// With standard input closed, verbs that take no document must still succeed and send their call.
// A verb that tried to read standard input would fail instead.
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
        options.close_stdin = true;
        return run_selmo(k_cases[i].args, options);
    });
    for (std::size_t i = 0; i < std::size(k_cases); ++i) {
        SCOPED_TRACE(testing::PrintToString(k_cases[i].args));
        // The studio's received call must match exactly: tool name and arguments.
        EXPECT_EQ(k_cases[i].want, sent_call(apps[i]->studio));
        EXPECT_EQ("", runs[i].err);
        EXPECT_EQ(0, runs[i].status);
    }

    // compose with a file leaves standard input alone; without one it has to read it.
    const Apps editing;
    RunOptions options = editing.options();
    options.close_stdin = true;
    const RunResult from_file = run_selmo({"compose", timeline.path()}, options);
    EXPECT_EQ(0, from_file.status) << from_file.err;
    // The same closed input that the file run ignored makes the run without a file fail while
    // reading it.
    const RunResult from_stdin = run_selmo({"compose"}, options);
    EXPECT_TRUE(from_stdin.err.starts_with("brovik-selmo: stdin: ")) << from_stdin.err;
    EXPECT_EQ(1, from_stdin.status);
    // Only the run from a file reached the editor; the standard-input run ended before any call.
    EXPECT_EQ(1u, editing.editor.requests("tools/call").size());
}
