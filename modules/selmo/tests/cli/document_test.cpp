/*
 * Checks read_doc on files written into a fresh temporary folder per test. A good file gives a
 * Json value of any kind, with object members kept in file order. Every failure is a one-line
 * string: a read fault is "read <path>: " with the system's message, invalid UTF-8 is reported as
 * a read fault, and a parse fault starts "input is not valid JSON: " and names a line and column.
 * SetUp creates the folder with mkdtemp, and TearDown gives locked.json its owner permissions back
 * before removing the whole folder.
 */
#include "selmo_names.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "frontend/document.hpp"

namespace {

// A private folder for the documents of one test, removed afterwards.
class Document : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "selmo-doc-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place inside pattern's buffer, so pattern holds the
        // created name afterwards; on failure the assertion ends the test before m_dir is set.
        ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Errors are ignored because locked.json exists only in the unreadable-file test, and a
        // teardown fault should not fail any test.
        std::filesystem::permissions(m_dir / "locked.json", std::filesystem::perms::owner_all,
                                     ignored);
        std::filesystem::remove_all(m_dir, ignored);
    }

    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before read_doc opens it. A second write to the same name truncates, which
    // the loops reusing "v.json" and "bad.json" rely on.
    std::string file(const std::string& name, const std::string& bytes) {
        const auto path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::filesystem::path m_dir;
};

} // namespace

TEST_F(Document, ReadsAFileAndKeepsMemberOrder) {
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

TEST_F(Document, AcceptsAnyJsonValue) {
    for (const char* text : {"[1,2]", "\"s\"", "-1.5", "true", "false", "null"}) {
        SCOPED_TRACE(text);
        const auto doc = read_doc(file("v.json", text));
        ASSERT_TRUE(doc.has_value()) << doc.error();
        EXPECT_EQ(Json::parse(text), *doc);
    }
}

TEST_F(Document, ReportsReadErrorsWithThePathAsPassed) {
    // The "." segment shows that the message quotes the path exactly as passed, not a normalised
    // one.
    const std::string missing = (m_dir / "." / "missing.json").string();
    EXPECT_EQ("read " + missing + ": No such file or directory", read_doc(missing).error());
    EXPECT_EQ("read " + m_dir.string() + ": Is a directory", read_doc(m_dir.string()).error());
}

TEST_F(Document, ReportsAnUnreadableFile) {
    // Root ignores permission bits, so the error cannot be produced.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    const std::string path = file("locked.json", "{}");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    EXPECT_EQ("read " + path + ": Permission denied", read_doc(path).error());
}

TEST_F(Document, RejectsAFileThatIsNotUtf8) {
    for (const char* bytes : {"{\"a\": \"\xff\"}", "\"\xc3\"", "\"\xed\xa0\x80\""}) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        const std::string path = file("bad.json", bytes);
        // Bad UTF-8 is reported as a read fault, not as a JSON fault.
        EXPECT_EQ("read " + path + ": stream did not contain valid UTF-8", read_doc(path).error());
    }
}

TEST_F(Document, RejectsTextThatIsNotOneJsonValue) {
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
        // The parser's message is kept on one line.
        EXPECT_EQ(std::string::npos, doc.error().find('\n')) << doc.error();
    }
}
