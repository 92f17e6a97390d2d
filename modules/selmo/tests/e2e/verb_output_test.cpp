// What every verb prints after its one tool call: success and tool failure, human and JSON.

#include "selmo_names.hpp"

#include <cerrno>
#include <cstring>

#include "verbs_fixture.hpp"

using namespace verb_checks;

namespace {

// Adds --json after the verb's own arguments. args comes by value, so the shared table from
// every_verb() keeps its form for the other runs.
std::vector<std::string> with_json(std::vector<std::string> args) {
    args.emplace_back("--json");
    return args;
}

} // namespace

TEST(VerbOutput, JsonSuccessIsOneLineWithTheWholeOutcome) {
    // Member order, a multi-line text and non-ASCII text all have to come through unchanged.
    const Json structured = Json::parse(R"({"z":1,"path":"/media/caf)"
                                        "\u00e9"
                                        R"(.png","a":[1.5,null]})");
    const auto& verbs = every_verb();
    // One Apps per verb, held by pointer so each stays in place as the vector grows. Every tool of
    // both fakes answers the same two-line text and structured value, so the outcomes differ only
    // in suite and tool.
    std::vector<std::unique_ptr<Apps>> apps;
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        apps.push_back(
            std::make_unique<Apps>(answering(k_studio_tools, "made it\nline 2", structured),
                                   answering(k_editor_tools, "made it\nline 2", structured)));
    }
    // All runs go at once and come back in verb order, so runs[i] belongs to verbs[i].
    const auto runs = run_all(verbs.size(), [&](std::size_t i) {
        return apps[i]->run(with_json(verbs[i].args), verbs[i].input);
    });
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(verbs[i].args));
        // The line must match byte for byte. Members come in the order ok, suite, tool, text,
        // structured. The text's line feed is escaped as \n, and structured keeps z, path, a
        // unsorted. é is written as its own bytes rather than as an escape, and the line ends with
        // one line feed.
        EXPECT_EQ(R"({"ok":true,"suite":")" + verbs[i].suite + R"(","tool":")" + verbs[i].tool +
                      R"(","text":"made it\nline 2","structured":{"z":1,"path":"/media/caf)"
                      "\u00e9"
                      R"(.png","a":[1.5,null]}})"
                      "\n",
                  runs[i].out);
        EXPECT_EQ("", runs[i].err);
        EXPECT_EQ(0, runs[i].status);
    }
}

TEST(VerbOutput, ToolFailureInBothForms) {
    // Each verb runs twice, human and JSON, against the same failing applications.
    const auto& verbs = every_verb();
    std::vector<std::unique_ptr<Apps>> apps;
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        apps.push_back(std::make_unique<Apps>(failing(k_studio_tools, "disk full: /media"),
                                              failing(k_editor_tools, "disk full: /media")));
    }
    // Run i uses verb i / 2 and its Apps: even i runs in human form and odd i with --json. For
    // example, runs 4 and 5 are verb 2's two forms.
    const auto runs = run_all(2 * verbs.size(), [&](std::size_t i) {
        const VerbRun& verb = verbs[i / 2];
        return apps[i / 2]->run(i % 2 == 0 ? verb.args : with_json(verb.args), verb.input);
    });
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(verbs[i].args));
        const RunResult& human = runs[2 * i];
        EXPECT_EQ("", human.out);
        // The human failure is the tool's text after the program name on standard error, with
        // nothing on standard output.
        EXPECT_EQ("brovik-selmo: disk full: /media\n", human.err);
        EXPECT_EQ(1, human.status);

        const RunResult& json = runs[2 * i + 1];
        EXPECT_EQ(R"({"ok":false,"error":"disk full: /media"})"
                  "\n",
                  json.out);
        EXPECT_EQ("", json.err);
        EXPECT_EQ(1, json.status);
        // Both forms of a verb share these fakes, so there are two tools/call requests in all.
        // They are summed over studio and editor because the verb's home may be either.
        EXPECT_EQ(2u, apps[i]->studio.requests("tools/call").size() +
                          apps[i]->editor.requests("tools/call").size());
    }
}

TEST(VerbOutput, HumanFormShowsTheTextWithoutAStringPath) {
    // Without a string path in the structured value, the human form prints the text and one line
    // feed. A path of 7 is not printed, no structured value still gives the text, and an empty
    // text gives an empty line.
    const struct {
        std::string text;
        Json structured;
        std::string shown;
    } k_cases[] = {
        {"Saved 2 files\nsee gallery", nullptr, "Saved 2 files\nsee gallery\n"},
        {"3.52 s", Json::parse(R"({"seconds":3.52,"path":7})"), "3.52 s\n"},
        {"", nullptr, "\n"},
    };
    std::vector<std::unique_ptr<Apps>> apps;
    for (const auto& c : k_cases) {
        // The studio lists no tools, so only the editor's get_audio_duration can serve duration.
        apps.push_back(std::make_unique<Apps>(
            McpApp{.tools = {}}, answering({"get_audio_duration"}, c.text, c.structured)));
    }
    const auto runs = run_all(std::size(k_cases), [&](std::size_t i) {
        return apps[i]->run({"duration", "a.wav"});
    });
    for (std::size_t i = 0; i < std::size(k_cases); ++i) {
        SCOPED_TRACE(k_cases[i].text);
        EXPECT_EQ(k_cases[i].shown, runs[i].out);
        EXPECT_EQ("", runs[i].err);
        EXPECT_EQ(0, runs[i].status);
    }
}

// `gallery | head -1`: whether the reader has gone before the first write or in the middle of
// a long one, the run ends without a word and with the status of its work, every time, and
// still ends the session.
TEST(VerbOutput, AReaderThatLeavesEndsTheRunQuietly) {
    const std::string long_text(1 << 20, 'g');
    // Status follows the tool alone, 0 or 1, whatever happened to the reader. Only the human
    // failure prints anything, on standard error, which stays open. That form has only the
    // closed-before case, since it writes nothing to standard output.
    const struct {
        bool json;
        bool tool_fails;
        bool before_first_write;
        int status;
        std::string err;
    } k_cases[] = {
        {false, false, true, 0, ""},
        {false, false, false, 0, ""},
        {true, false, true, 0, ""},
        {true, false, false, 0, ""},
        {false, true, true, 1, "brovik-selmo: " + long_text + "\n"},
        {true, true, true, 1, ""},
        {true, true, false, 1, ""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(std::string(c.json ? "--json" : "human") + (c.tool_fails ? ", failing" : "") +
                     (c.before_first_write ? ", closed before" : ", closed during"));
        const McpApp studio_app = c.tool_fails ? failing(k_studio_tools, long_text)
                                               : answering(k_studio_tools, long_text, nullptr);
        Apps apps(studio_app);
        RunOptions options = apps.options();
        if (c.before_first_write) {
            options.close_stdout = true;
        } else {
            options.close_stdout_after = 1;
        }
        const RunResult done = run_selmo(
            c.json ? with_json({"gallery"}) : std::vector<std::string>{"gallery"}, options);
        EXPECT_EQ(c.status, done.status);
        EXPECT_EQ(c.err, done.err);
        const auto requests = apps.studio.requests();
        // Exactly one DELETE, the session's end, reaches the studio in every case, even with
        // standard output gone.
        EXPECT_EQ(1, std::ranges::count_if(requests, [](const Request& r) {
                      return r.request_line.starts_with("DELETE ");
                  }));
    }
}

// `gallery > /dev/full`: the outcome cannot be written, which the run says on standard error
// and fails for, and still ends the session.
TEST(VerbOutput, AnOutcomeThatCannotBeWrittenIsSaid) {
    // Writes to /dev/full fail with ENOSPC. Where it cannot be opened for writing, the test skips
    // instead of failing.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full here (macOS has none)";
    }
    // The message is built from this system's strerror(ENOSPC), so the wording matches the local C
    // library.
    const std::string said =
        "brovik-selmo: write error: " + std::string(std::strerror(ENOSPC)) + "\n";
    const struct {
        bool json;
        bool tool_fails;
        std::string err;
    } k_cases[] = {
        {false, false, said},
        {true, false, said},
        {true, true, said},
        // A failure shown on standard error is written; nothing went to standard output.
        {false, true, "brovik-selmo: no room\n"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(std::string(c.json ? "--json" : "human") + (c.tool_fails ? ", failing" : ""));
        Apps apps(c.tool_fails ? failing(k_studio_tools, "no room")
                               : answering(k_studio_tools, "listed", nullptr));
        RunOptions options = apps.options();
        options.stdout_path = "/dev/full";
        const RunResult done = run_selmo(
            c.json ? with_json({"gallery"}) : std::vector<std::string>{"gallery"}, options);
        // Status is 1 even when the tool succeeded, because the outcome could not be written.
        EXPECT_EQ(1, done.status);
        EXPECT_EQ(c.err, done.err);
        const auto requests = apps.studio.requests();
        EXPECT_EQ(1, std::ranges::count_if(requests, [](const Request& r) {
                      return r.request_line.starts_with("DELETE ");
                  }));
    }
}

TEST(VerbOutput, ModelNamedLikeJsonIsSentAndStillSwitchesToJson) {
    const Apps apps;
    // The --json after --model becomes the model's value in the call and is also taken as the
    // switch to JSON output. The default fakes answer with text "ok" and a path under /out named
    // after the tool.
    const RunResult run = apps.run({"image", "p", "--model", "--json"});
    EXPECT_EQ(R"({"name":"generate_image_file","arguments":{"prompt":"p","model":"--json"}})",
              sent_call(apps.studio));
    EXPECT_EQ(R"({"ok":true,"suite":"studio","tool":"generate_image_file","text":"ok",)"
              R"("structured":{"path":"/out/generate_image_file.bin"}})"
              "\n",
              run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
}

TEST(VerbOutput, UsageErrorInJsonModeGoesToStdout) {
    const Apps apps;
    const RunResult run = apps.run({"image", "--json"});
    EXPECT_EQ(R"({"ok":false,"error":"image needs a prompt"})"
              "\n",
              run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(1, run.status);
    // No connection reaches either fake: the usage error comes before any request.
    EXPECT_EQ(0, apps.connections());
}
