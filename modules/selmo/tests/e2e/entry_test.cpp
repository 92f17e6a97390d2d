#include "selmo_names.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "run_binary.hpp"
#include "source_file.hpp"

namespace {

const std::string k_describe = "selmo \u2014 Quenda Selmo video suite: generate/render/edit via "
                               "the installed app(s) (studio :9476, editor :9477)\n";

std::string unknown_verb(const std::string& verb) {
    return "unknown verb '" + verb + "' \u2014 see brovik selmo --help";
}

// Suites on a closed port: anything that gets as far as connecting fails at once.
RunOptions offline() {
    RunOptions options;
    options.env = {{"BROVIK_SELMO_EDITOR_URL", "http://127.0.0.1:1/mcp"},
                   {"BROVIK_SELMO_STUDIO_URL", "http://127.0.0.1:1/mcp"}};
    return options;
}

} // namespace

TEST(Entry, HelpTextHasItsExactShape) {
    const std::string text = golden_help();
    ASSERT_TRUE(text.starts_with("brovik-selmo \u2014 Quenda Selmo video suite"));
    ASSERT_TRUE(text.ends_with("\n"));
    std::size_t lines = 0;
    for (std::size_t start = 0; start < text.size(); ++lines) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        EXPECT_FALSE(line.ends_with(' ')) << "line " << lines + 1;
        start = end + 1;
    }
    EXPECT_EQ(25u, lines);
}

TEST(Entry, HelpForNoArgumentsAndHelpWordsFirst) {
    const std::vector<std::vector<std::string>> k_cases = {
        {},
        {""},
        {"help"},
        {"--help"},
        {"-h"},
        {"help", "status"},
        {"-h", "--json"},
        {"", "frob", "--json"},
    };
    for (const auto& args : k_cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto run = run_selmo(args);
        EXPECT_EQ(golden_help(), run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
}

TEST(Entry, DescribeAnywhereWinsOverEverything) {
    const std::vector<std::vector<std::string>> k_cases = {
        {"--describe"},
        {"status", "--describe"},
        {"help", "--describe"},
        {"render", "--describe", "--json"},
        {"frob", "--describe"},
        {"frob", "--json", "--describe"},
        {"--json", "--describe"},
        {"", "--describe"},
        {"compose", "missing.json", "--name", "--describe"},
    };
    for (const auto& args : k_cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto run = run_selmo(args, offline());
        EXPECT_EQ(k_describe, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
}

TEST(Entry, VersionFirstPrintsTheVersionItGivesTheApplications) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } k_cases[] = {
        {{"--version"}, "brovik-selmo 0.1.2\n"},
        {{"-V"}, "brovik-selmo 0.1.2\n"},
        {{"--version", "status", "--json"}, "brovik-selmo 0.1.2\n"},
        // The description wins wherever it stands.
        {{"--version", "--describe"}, k_describe},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Applications on a closed port: nothing is asked of them.
        const RunResult run = run_selmo(c.args, offline());
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0, run.status);
    }
    // Anywhere else it is an argument of the verb, or no verb at all.
    const RunResult later = run_selmo({"frob", "--version"}, offline());
    EXPECT_EQ("brovik-selmo: " + unknown_verb("frob") + "\n", later.err);
    const RunResult lower = run_selmo({"-v"}, offline());
    EXPECT_EQ("brovik-selmo: " + unknown_verb("-v") + "\n", lower.err);
    EXPECT_EQ(1, lower.status);
}

TEST(Entry, UnknownVerbsInHumanMode) {
    const struct {
        std::vector<std::string> args;
        std::string verb;
    } k_cases[] = {
        {{"frob"}, "frob"},
        {{"STATUS"}, "STATUS"},
        {{"Help"}, "Help"},
        {{"stat"}, "stat"},
        {{"--describe=x"}, "--describe=x"},
        // --json in the verb's place is the verb, and only later elements set the flag.
        {{"--json", "status"}, "--json"},
        {{"frob", "--help"}, "frob"},
        {{" status"}, " status"},
        {{"caf\xc3\xa9 \xe2\x80\x94"}, "caf\xc3\xa9 \xe2\x80\x94"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto run = run_selmo(c.args);
        EXPECT_EQ("", run.out);
        EXPECT_EQ("brovik-selmo: " + unknown_verb(c.verb) + "\n", run.err);
        EXPECT_EQ(1, run.status);
    }
}

TEST(Entry, UnknownVerbWithJsonIsOneLineOnStandardOutput) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } k_cases[] = {
        {{"frob", "--json"},
         "{\"ok\":false,\"error\":\"unknown verb 'frob' \u2014 see brovik selmo --help\"}\n"},
        {{"frob", "x", "--timeout", "--json"},
         "{\"ok\":false,\"error\":\"unknown verb 'frob' \u2014 see brovik selmo --help\"}\n"},
        {{"say \"hi\"\n", "--json"},
         "{\"ok\":false,\"error\":\"unknown verb 'say \\\"hi\\\"\\n' \u2014 see brovik selmo "
         "--help\"}\n"},
        // An argument that is not UTF-8 still gives a valid document.
        {{"frob\xff", "--json"},
         "{\"ok\":false,\"error\":\"unknown verb 'frob\xef\xbf\xbd' \u2014 see brovik selmo "
         "--help\"}\n"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto run = run_selmo(c.args);
        EXPECT_EQ(c.out, run.out);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(1, run.status);
    }
}

TEST(Entry, ArgumentThatIsNotUtf8InHumanMode) {
    const auto run = run_selmo({"frob\xff"});
    EXPECT_EQ("", run.out);
    EXPECT_TRUE(run.err.starts_with("brovik-selmo: unknown verb 'frob")) << run.err;
    EXPECT_EQ(1, run.status);
}

TEST(Entry, HelpWordsAfterTheVerbGoToTheVerb) {
    // status with both suites down: its own three-line report, exit status 1.
    const auto run = run_selmo({"status", "-h"}, offline());
    EXPECT_TRUE(run.out.starts_with("studio (generation, http://127.0.0.1:1/mcp): down"))
        << run.out;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(1, run.status);
}

TEST(Entry, JsonFlagReachesTheVerb) {
    // compose fails on its missing document before connecting; the flag decides where.
    const std::string message = "read missing.json: No such file or directory";
    const auto human = run_selmo({"compose", "missing.json"}, offline());
    EXPECT_EQ("", human.out);
    EXPECT_EQ("brovik-selmo: " + message + "\n", human.err);
    EXPECT_EQ(1, human.status);

    const auto json = run_selmo({"compose", "--json", "missing.json"}, offline());
    EXPECT_EQ("{\"ok\":false,\"error\":\"" + message + "\"}\n", json.out);
    EXPECT_EQ("", json.err);
    EXPECT_EQ(1, json.status);

    // The value of a value option is still scanned for the flag.
    const auto skipped = run_selmo({"compose", "--name", "--json", "missing.json"}, offline());
    EXPECT_EQ("{\"ok\":false,\"error\":\"" + message + "\"}\n", skipped.out);
}

// A reader that has gone (`| head -1`) ends the run quietly with the status its work earned,
// whenever it went.
TEST(Entry, ClosedStandardOutputEndsQuietlyWithoutDying) {
    const struct {
        std::vector<std::string> args;
        int status;
    } k_cases[] = {
        {{}, 0}, {{"--help"}, 0}, {{"--describe"}, 0}, {{"--version"}, 0}, {{"frob", "--json"}, 1},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunOptions closed;
        closed.close_stdout = true;
        const auto run = run_selmo(c.args, closed);
        EXPECT_EQ(c.status, run.status);
        EXPECT_EQ("", run.err);
    }
}

// A write that fails for another reason (a full disk) is said on standard error, in the
// system's words, and the run fails; where standard error is what fails, nothing else is
// written instead.
TEST(Entry, AWriteThatFailsIsSaid) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full here (macOS has none)";
    }
    const std::string said =
        "brovik-selmo: write error: " + std::string(std::strerror(ENOSPC)) + "\n";
    const std::vector<std::vector<std::string>> k_cases = {
        {}, {"--help"}, {"--describe"}, {"--version"}, {"frob", "--json"}, {"frob"},
    };
    for (const auto& args : k_cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const bool to_stdout = !(args.size() == 1 && args.front() == "frob");
        RunOptions full_out = offline();
        full_out.stdout_path = "/dev/full";
        const auto out_full = run_selmo(args, full_out);
        EXPECT_EQ(1, out_full.status);
        EXPECT_EQ(to_stdout ? said : "brovik-selmo: " + unknown_verb("frob") + "\n", out_full.err);

        // Standard error full: what goes to standard output is unchanged.
        const auto plain = run_selmo(args, offline());
        RunOptions full_err = offline();
        full_err.stderr_path = "/dev/full";
        const auto err_full = run_selmo(args, full_err);
        EXPECT_EQ(to_stdout ? plain.status : 1, err_full.status);
        EXPECT_EQ(plain.out, err_full.out);

        full_err.stdout_path = "/dev/full";
        EXPECT_EQ(1, run_selmo(args, full_err).status);
    }
}
