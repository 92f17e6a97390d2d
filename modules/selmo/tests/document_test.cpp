/*
 * Checks how documents are read. read_doc is tested on files in a fresh temporary folder per test.
 * Standard input is tested end to end: the built binary runs its compose verb with both suite URLs
 * pointing at a closed port. A good document gets as far as the connection failure, and a bad one
 * stops at reading. Both paths use the same messages: read faults are "read <path>: " or "stdin: "
 * with a cause, and parse faults start "input is not valid JSON: " and name a line and column.
 */
#include "selmo_names.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frontend/document.hpp"
#include "run_binary.hpp"

namespace {

// A private folder for the documents of one test, removed afterwards.
class ReadDoc : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "selmo-doc-XXXXXX").string();
        // On success mkdtemp has written the created name into pattern's buffer; on failure the
        // assertion stops the test before m_dir is set.
        ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error is ignored because locked.json is created only by the unreadable-file test,
        // and removal must not fail a test either.
        std::filesystem::permissions(m_dir / "locked.json", std::filesystem::perms::owner_all,
                                     ignored);
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string file(const std::string& name, const std::string& bytes) {
        const auto path = m_dir / name;
        // Binary mode writes the bytes exactly. The temporary stream closes at the end of the
        // statement, and a repeated name truncates the earlier file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::filesystem::path m_dir;
};

// compose reads its timeline before it connects, so with both suites on a closed port a
// document fault is the only thing it can report, and a good document gets as far as the
// connection failure.
RunResult compose(std::vector<std::string> args, RunOptions options) {
    // Port 1 on loopback refuses connections, so no real suite is reached. The assignment replaces
    // any environment the caller set.
    options.env = {{"BROVIK_SELMO_EDITOR_URL", "http://127.0.0.1:1/mcp"},
                   {"BROVIK_SELMO_STUDIO_URL", "http://127.0.0.1:1/mcp"}};
    // The verb goes first; the caller's arguments follow it unchanged.
    args.insert(args.begin(), "compose");
    return run_selmo(args, options);
}

// The text is given to the child as its standard input.
RunOptions with_input(std::string text) {
    RunOptions options;
    options.input = std::move(text);
    return options;
}

} // namespace

TEST_F(ReadDoc, ReadsAFileAndKeepsMemberOrder) {
    const auto doc =
        read_doc(file("t.json", "\n  {\"z\": 1, \"a\": [true, null], \"m\": \"\xc3\xa9\"}\n\n"));
    ASSERT_TRUE(doc.has_value()) << doc.error();
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc->items()) {
        keys.push_back(key);
    }
    EXPECT_EQ((std::vector<std::string>{"z", "a", "m"}), keys);
    EXPECT_EQ("\xc3\xa9", (*doc)["m"]);
}

TEST_F(ReadDoc, AcceptsAnyJsonValue) {
    for (const char* text : {"[1,2]", "\"s\"", "-1.5", "true", "false", "null"}) {
        SCOPED_TRACE(text);
        const auto doc = read_doc(file("v.json", text));
        ASSERT_TRUE(doc.has_value()) << doc.error();
        EXPECT_EQ(Json::parse(text), *doc);
    }
}

TEST_F(ReadDoc, ReportsReadErrorsWithThePathAsPassed) {
    // The "." segment proves the path is quoted as passed, not normalised.
    const std::string missing = (m_dir / "." / "missing.json").string();
    EXPECT_EQ("read " + missing + ": No such file or directory", read_doc(missing).error());
    EXPECT_EQ("read " + m_dir.string() + ": Is a directory", read_doc(m_dir.string()).error());
}

TEST_F(ReadDoc, ReportsAnUnreadableFile) {
    // Permission bits do not stop root, so the error cannot be produced.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    const std::string path = file("locked.json", "{}");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    EXPECT_EQ("read " + path + ": Permission denied", read_doc(path).error());
}

TEST_F(ReadDoc, RejectsAFileThatIsNotUtf8) {
    for (const char* bytes : {"{\"a\": \"\xff\"}", "\"\xc3\"", "\"\xed\xa0\x80\""}) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const std::string path = file("bad.json", bytes);
        // The UTF-8 check belongs to the read step: the message is a read fault, not a JSON one.
        EXPECT_EQ("read " + path + ": stream did not contain valid UTF-8", read_doc(path).error());
    }
}

TEST_F(ReadDoc, RejectsTextThatIsNotOneJsonValue) {
    const struct {
        const char* text;
        const char* where;
    } k_cases[] = {
        {"", "line 1, column 1"},
        {"  \n ", "line 2, column 2"},
        {"{\"a\": 1} {\"b\": 2}", "line 1, column 10"},
        {"{\n  \"a\": 1\n}\n[2]", "line 4, column 1"},
        {"[1] x", "line 1, column 5"},
        {"{\"a\": 1,}", "line 1, column 9"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const auto doc = read_doc(file("bad.json", c.text));
        ASSERT_FALSE(doc.has_value());
        EXPECT_TRUE(doc.error().starts_with("input is not valid JSON: ")) << doc.error();
        EXPECT_NE(std::string::npos, doc.error().find(c.where)) << doc.error();
        // The parser's message is folded onto one line.
        EXPECT_EQ(std::string::npos, doc.error().find('\n')) << doc.error();
    }
}

TEST(ReadDocStdin, DashAndNoPathReadStandardInput) {
    // "-" and a missing path both mean standard input.
    for (const auto& args : {std::vector<std::string>{"-"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto good = compose(args, with_input("{\"clips\": []}"));
        // An error about the editor shows the document was read and parsed, and only the
        // connection failed.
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
        // The bad byte is reported as a read fault naming "stdin", with nothing on standard
        // output.
        EXPECT_EQ("brovik-selmo: stdin: stream did not contain valid UTF-8\n", bad.err);
        EXPECT_EQ("", bad.out);
        EXPECT_EQ(1, bad.status);
    }
}

TEST(ReadDocStdin, FailuresGoToStandardOutputWithJson) {
    const auto bad = compose({"-", "--json"}, with_input("\xff"));
    // With --json the failure becomes a one-line object on standard output, and standard error
    // stays empty.
    EXPECT_EQ("{\"ok\":false,\"error\":\"stdin: stream did not contain valid UTF-8\"}\n", bad.out);
    EXPECT_EQ("", bad.err);
    EXPECT_EQ(1, bad.status);
}

// A closed standard input fails at reading, naming stdin. The message never mentions JSON, so the
// parser is not reached.
TEST(ReadDocStdin, ReportsAClosedStandardInput) {
    RunOptions options;
    options.close_stdin = true;
    const auto run = compose({}, options);
    EXPECT_TRUE(run.err.starts_with("brovik-selmo: stdin: ")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("JSON")) << run.err;
    EXPECT_EQ(1, run.status);
}
