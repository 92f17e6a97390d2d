// Reading a document from standard input, through the built binary: compose is the verb that
// reads one before anything else.

#include "selmo_names.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "run_binary.hpp"

namespace {

// compose reads its timeline before it connects, so with both suites on a closed port a
// document fault is the only thing it can report, and a good document gets as far as the
// connection failure.
RunResult compose(std::vector<std::string> args, RunOptions options) {
    options.env = {{"BROVIK_SELMO_EDITOR_URL", "http://127.0.0.1:1/mcp"},
                   {"BROVIK_SELMO_STUDIO_URL", "http://127.0.0.1:1/mcp"}};
    args.insert(args.begin(), "compose");
    return run_selmo(args, options);
}

RunOptions with_input(std::string text) {
    RunOptions options;
    options.input = std::move(text);
    return options;
}

} // namespace

TEST(DocumentStdin, DashAndNoPathReadStandardInput) {
    for (const auto& args : {std::vector<std::string>{"-"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto good = compose(args, with_input("{\"clips\": []}"));
        EXPECT_TRUE(good.err.starts_with("brovik-selmo: the editor suite is not reachable ("))
            << good.err;

        const auto empty = compose(args, with_input(""));
        EXPECT_TRUE(empty.err.starts_with("brovik-selmo: input is not valid JSON: ")) << empty.err;
        EXPECT_NE(std::string::npos, empty.err.find("line 1, column 1")) << empty.err;
        EXPECT_EQ(1, empty.status);

        const auto trailing = compose(args, with_input("{}\n{}"));
        EXPECT_TRUE(trailing.err.starts_with("brovik-selmo: input is not valid JSON: "))
            << trailing.err;
        EXPECT_NE(std::string::npos, trailing.err.find("line 2, column 1")) << trailing.err;

        const auto bad = compose(args, with_input("{\"a\": \"caf\xe9\"}"));
        EXPECT_EQ("brovik-selmo: stdin: stream did not contain valid UTF-8\n", bad.err);
        EXPECT_EQ("", bad.out);
        EXPECT_EQ(1, bad.status);
    }
}

TEST(DocumentStdin, FailuresGoToStandardOutputWithJson) {
    const auto bad = compose({"-", "--json"}, with_input("\xff"));
    EXPECT_EQ("{\"ok\":false,\"error\":\"stdin: stream did not contain valid UTF-8\"}\n", bad.out);
    EXPECT_EQ("", bad.err);
    EXPECT_EQ(1, bad.status);
}

TEST(DocumentStdin, ReportsAClosedStandardInput) {
    RunOptions options;
    options.close_stdin = true;
    const auto run = compose({}, options);
    EXPECT_TRUE(run.err.starts_with("brovik-selmo: stdin: ")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("JSON")) << run.err;
    EXPECT_EQ(1, run.status);
}
