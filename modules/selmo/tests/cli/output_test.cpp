/*
 * Checks what Output writes, capturing standard output and standard error around each call. In
 * human mode a success prints the string value of a top-level "path" member raw, or else the text,
 * then a line feed; a failure goes to standard error behind the "brovik-selmo: " prefix. In JSON
 * mode both successes and failures are one object on one line of standard output, with a fixed
 * member order, structured members in their own order, non-finite numbers as null and bad bytes
 * replaced by U+FFFD. Standard error stays empty in JSON mode.
 */
#include "selmo_names.hpp"

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/raw_json.hpp"
#include "frontend/output.hpp"

namespace {

// What one write put on each stream.
struct Captured {
    std::string out;
    std::string err;
};

// Starts capturing both streams, runs write, then hands back both captures. Both are read back
// even when write throws, so every capture started here is also ended.
Captured capture(const std::function<void()>& write) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        write();
    } catch (...) {
        // Put the streams back so that the test's own report is not swallowed.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        throw;
    }
    Captured got;
    got.out = testing::internal::GetCapturedStdout();
    got.err = testing::internal::GetCapturedStderr();
    return got;
}

Json doc(const char* text) {
    return Json::parse(text);
}

} // namespace

TEST(Output, HumanModeShowsAStringPathOrElseTheText) {
    const struct {
        const char* structured;
        const char* text;
        const char* want;
    } k_cases[] = {
        {R"({"id":7,"path":"/out/a.mp4"})", "rendered", "/out/a.mp4\n"},
        // The path is written raw, not as JSON.
        {R"({"path":"/tmp/caf\u00e9 \"q\"\\x.mp4"})", "t", "/tmp/caf\xc3\xa9 \"q\"\\x.mp4\n"},
        {R"({"path":""})", "t", "\n"},
        {R"({"path":5})", "the text", "the text\n"},
        {R"({"path":null})", "the text", "the text\n"},
        {R"({"path":["/a"]})", "the text", "the text\n"},
        {R"({"Path":"/a"})", "the text", "the text\n"},
        {R"({"inner":{"path":"/a"}})", "the text", "the text\n"},
        {R"([{"path":"/a"}])", "the text", "the text\n"},
        {R"("/a")", "the text", "the text\n"},
        {"null", "the text", "the text\n"},
        {"{}", "the text", "the text\n"},
        {"null", "", "\n"},
        {"null", "line one\nline two\n", "line one\nline two\n\n"},
        {"null", "caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok\n"},
    };
    // Only a string under the exact key "path" at the top of an object wins. A number, null,
    // array, the key "Path", a nested object, an array of objects or a bare string fall back to
    // the text. An empty path still wins and gives just "\n". A line feed is always added, so text
    // ending in "\n" ends in two.
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.structured);
        const Json structured = doc(c.structured);
        const auto got = capture([&] {
            // The suite and tool names are passed but never appear in human output.
            Output(false).success("studio", "generate_image", c.text, RawJson::written(structured));
        });
        EXPECT_EQ(c.want, got.out);
        EXPECT_EQ("", got.err);
    }
}

TEST(Output, JsonModeWritesTheSuccessObjectOnOneLine) {
    const struct {
        const char* text;
        Json structured;
        const char* want;
    } k_cases[] = {
        {"done", doc(R"({"path":"/o.mp4","z":1,"a":[2.0,null,"x"]})"),
         R"({"ok":true,"suite":"editor","tool":"render_video","text":"done","structured":{"path":"/o.mp4","z":1,"a":[2.0,null,"x"]}})"},
        {"", Json(nullptr),
         R"({"ok":true,"suite":"editor","tool":"render_video","text":"","structured":null})"},
        {"a\nb\t\"c\"\\", Json("s"),
         R"({"ok":true,"suite":"editor","tool":"render_video","text":"a\nb\t\"c\"\\","structured":"s"})"},
        {"caf\xc3\xa9 \xe2\x80\x94",
         Json::array({1.0, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}),
         "{\"ok\":true,\"suite\":\"editor\",\"tool\":\"render_video\",\"text\":\"caf\xc3\xa9 "
         "\xe2\x80\x94\",\"structured\":[1.0,null,null]}"},
        {"bad \xff byte", Json::object({{"path", "x\xc3"}}),
         "{\"ok\":true,\"suite\":\"editor\",\"tool\":\"render_video\",\"text\":\"bad "
         "\xef\xbf\xbd byte\",\"structured\":{\"path\":\"x\xef\xbf\xbd\"}}"},
    };
    // Member order is ok, suite, tool, text, structured. Within structured, "z" stays before "a"
    // and 2.0 keeps its decimal point. NaN and infinity become null. The lone 0xFF in the text and
    // the cut-off sequence in the nested path each become EF BF BD, the UTF-8 form of U+FFFD.
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.want);
        const auto got = capture([&] {
            Output(true).success("editor", "render_video", c.text, RawJson::written(c.structured));
        });
        // One line: the document and its line feed.
        EXPECT_EQ(std::string(c.want) + "\n", got.out);
        EXPECT_EQ("", got.err);
    }
}

TEST(Output, HumanModeShowsAPathWithABadByteRepaired) {
    // A tool's structured content is held as the writer writes it, bad bytes replaced; it must
    // not throw on them.
    const Json structured = Json::object({{"path", "/media/\xff.png"}});
    const auto got =
        capture([&] { Output(false).success("studio", "t", "", RawJson::written(structured)); });
    // The 0xFF byte is printed as U+FFFD inside the raw path.
    EXPECT_EQ("/media/\xef\xbf\xbd.png\n", got.out);
}

TEST(Output, HumanModeWritesThePrefixedMessageToStandardError) {
    // Line breaks and non-ASCII text pass through unchanged after the prefix, and one line feed is
    // added, so an empty message gives "brovik-selmo: \n".
    for (const char* message : {"boom", "HTTP 500 from http://h/mcp: line one\nline two", "",
                                "caf\xc3\xa9 \xe2\x80\x94 no"}) {
        SCOPED_TRACE(message);
        const auto got = capture([&] { Output(false).failure(message); });
        EXPECT_EQ("", got.out);
        EXPECT_EQ(std::string("brovik-selmo: ") + message + "\n", got.err);
    }
}

TEST(Output, JsonModeWritesTheFailureObjectToStandardOutput) {
    const struct {
        const char* message;
        const char* want;
    } k_cases[] = {
        {"boom", R"({"ok":false,"error":"boom"})"},
        {"HTTP 500 from http://h/mcp: line one\nline two\r\n",
         R"({"ok":false,"error":"HTTP 500 from http://h/mcp: line one\nline two\r\n"})"},
        {"unknown verb 'x' \xe2\x80\x94 see", "{\"ok\":false,\"error\":\"unknown verb 'x' "
                                              "\xe2\x80\x94 see\"}"},
        {"bad \xc3", "{\"ok\":false,\"error\":\"bad \xef\xbf\xbd\"}"},
        {"ctl \x01\x1f", R"({"ok":false,"error":"ctl \u0001\u001f"})"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.message);
        const auto got = capture([&] { Output(true).failure(c.message); });
        // One line: the document and its line feed.
        EXPECT_EQ(std::string(c.want) + "\n", got.out);
        EXPECT_EQ("", got.err);
    }
}
