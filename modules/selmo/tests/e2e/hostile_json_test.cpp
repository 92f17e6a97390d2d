// Hostile JSON, through the built binary: replies nested far too deep, text that is not UTF-8,
// answers that do not answer, lone surrogate escapes, a NUL byte after the value. Replies are
// read leniently where a reading is clear, documents strictly; either way a run ends in bounded
// time with exactly one line and a clear message.

#include "selmo_names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "hostile_fixture.hpp"
#include "run_binary.hpp"
#include "verbs_fixture.hpp"

using namespace hostile;

// Each reply nests 100,000 levels, far past the 512 the reader allows, and the run must end in one
// line naming that bound, whether the whole reply nests or only its result.
TEST(HostileJson, RepliesNestedFarTooDeep) {
    // Inside an event the deep data is not refused as such: the event yields no answer, so the run
    // reports that no response with id 2 came.
    expect_server_cases({
        {"JSON nested 100,000 deep",
         "tools/call",
         [] { return send(json_reply(nested(100'000, "[", "", "]"))); },
         {"response is not JSON (nesting deeper than 512 levels): "}},
        {"an answer whose result nests 100,000 deep",
         "tools/call",
         [] {
             // Only the result nests; the envelope around it is sound, so the depth check has to
             // reach inside an otherwise valid answer.
             return send(json_reply(R"({"jsonrpc":"2.0","id":2,"result":)" +
                                    nested(100'000, R"({"a":)", "1", "}") + "}"));
         },
         {"response is not JSON (nesting deeper than 512 levels): "}},
        {"an event nested 100,000 deep",
         "tools/call",
         [] { return send(sse_reply("data: " + nested(100'000, "[", "", "]") + "\n\n")); },
         {"no response with id 2"}},
    });
}

// Bytes that are not UTF-8 in a reply are read leniently: each bad byte becomes the replacement
// character, in text and member names alike, and the run still succeeds.
TEST(HostileJson, TextThatIsNotUtf8) {
    // 0xff can never appear in UTF-8, so "a\xffb" reads as "a", one replacement character, then
    // "b".
    const std::string bad_text =
        R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"a)"
        "\xff"
        R"(b"}]}})";
    // 0xc0 could only begin an overlong sequence and is followed here by plain "th", so it stands
    // alone and is replaced inside the key "path".
    const std::string bad_name =
        R"({"jsonrpc":"2.0","id":2,"result":{"content":[],"structuredContent":{"pa)"
        "\xc0"
        R"(th":"x"}}})";
    expect_server_cases({
        {"in the text",
         "tools/call",
         [=] { return send(json_reply(bad_text)); },
         {},
         {"image", "x"},
         [](const Json& line, const FakeSuite&) {
             EXPECT_EQ("a" + k_replacement + "b", line.value("text", ""));
         }},
        {"in a member name",
         "tools/call",
         [=] { return send(json_reply(bad_name)); },
         {},
         {"image", "x"},
         [](const Json& line, const FakeSuite&) {
             EXPECT_EQ((Json{{"pa" + k_replacement + "th", "x"}}),
                       line.value("structured", Json()));
         }},
    });
}

// Each reply names an id that is not the integer 2 the request used, so none answers the call and
// the run says so.
TEST(HostileJson, AnswersThatDoNotAnswer) {
    const auto with_id = [](std::string id) {
        return [id] {
            // The id is spliced in as raw text, so the quotes in "\"2\"" make it a JSON string
            // rather than a number.
            return send(json_reply(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})"));
        };
    };
    // 18446744073709551618 is 2^64 + 2, so a reader that kept only the low 64 bits would wrongly
    // see 2; the thirty-digit id must not be cut down to 2 either.
    expect_server_cases({
        {"id as a string", "tools/call", with_id(R"("2")"), {"no response with id 2"}},
        {"id as 2.0", "tools/call", with_id("2.0"), {"no response with id 2"}},
        {"id as 2e0", "tools/call", with_id("2e0"), {"no response with id 2"}},
        {"id past 64 bits",
         "tools/call",
         with_id("18446744073709551618"),
         {"no response with id 2"}},
        {"id of thirty digits",
         "tools/call",
         with_id("100000000000000000000000000002"),
         {"no response with id 2"}},
        {"result and error together",
         "tools/call",
         [] {
             // With both result and error present the error wins, and the run fails with its
             // message and code, "boom (-32000)".
             return send(json_reply(
                 R"({"jsonrpc":"2.0","id":2,"result":{"content":[]},"error":{"code":-32000,"message":"boom"}})"));
         },
         {"boom (-32000)"}},
    });
}

TEST(HostileJson, LoneSurrogateEscapesReadAsReplacementCharacters) {
    const auto reply_with = [](std::string result) {
        return [result] {
            // The result is inserted as raw text, so the trailing comma in the last case makes the
            // whole reply malformed.
            return send(json_reply(R"({"jsonrpc":"2.0","id":2,"result":)" + result + "}"));
        };
    };
    const auto text_is = [](std::string want) {
        return [want](const Json& line, const FakeSuite&) {
            EXPECT_EQ(want, line.value("text", "?"));
        };
    };
    expect_server_cases({
        {"a high surrogate alone in the text",
         "tools/call",
         reply_with(R"({"content":[{"type":"text","text":"fox \ud83c cut"}]})"),
         {},
         {"image", "x"},
         text_is("fox " + k_replacement + " cut")},
        {"a low surrogate alone in structured content",
         "tools/call",
         reply_with(R"({"content":[],"structuredContent":{"path":"\udc00x","n":1}})"),
         {},
         {"image", "x"},
         [](const Json& line, const FakeSuite&) {
             EXPECT_EQ((Json{{"path", k_replacement + "x"}, {"n", 1}}),
                       line.value("structured", Json()));
         }},
        {"a high surrogate before another escape, a whole pair kept",
         "tools/call",
         reply_with(R"({"content":[{"type":"text","text":"\ud83c\u0041 \ud83d\ude00 \\ud83c"}]})"),
         {},
         {"image", "x"},
         text_is(k_replacement + "A \xf0\x9f\x98\x80 \\ud83c")},
        {"a lone surrogate in an event",
         "tools/call",
         [] {
             return send(sse_reply(
                 R"(data: {"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"\udbff!"}]}})"
                 "\n\n"));
         },
         {},
         {"image", "x"},
         text_is(k_replacement + "!")},
        // A fault beside the surrogate is still a fault, described as the text came.
        {"a lone surrogate and a fault",
         "tools/call",
         reply_with(R"({"content":[{"type":"text","text":"\ud83c"}],})"),
         {"response is not JSON (parse error at line 1, column "}},
    });
}

// Documents from the person are read strictly: the lone surrogate a reply may carry is a parse
// error in a timeline.
TEST(HostileJson, DocumentsStayStrictAboutSurrogates) {
    const verb_checks::Apps apps;
    const verb_checks::TempFile lone(R"({"title":"cut \ud83c here"})");
    expect_input_cases({{"a lone surrogate in a timeline",
                         {"compose", lone.path()},
                         {"input is not valid JSON: parse error at line 1, column "}}},
                       apps.options().env);
    // No connection to either app shows the document was refused before any request went out.
    EXPECT_EQ(0, apps.connections());
}

TEST(HostileJson, NulByteAfterTheValueIsNotJson) {
    // The JSON library's reader takes a NUL byte for the end of its input; whatever follows
    // one must still count as trailing garbage.
    const verb_checks::Apps apps;
    // The explicit length 15 keeps the NUL and the second object; a length taken from the literal
    // alone would stop at the NUL.
    const verb_checks::TempFile nul_after(std::string("{\"a\":1}\0{\"b\":2}", 15));
    // The timeline case comes on standard input as four bytes: "{}", a NUL, then "x".
    expect_input_cases(
        {
            {"storyboard with NUL after the value",
             {"render", nul_after.path()},
             {"input is not valid JSON: "}},
            {"timeline with NUL after the value",
             {"compose", "-"},
             {"input is not valid JSON: "},
             RunOptions{.env = apps.options().env, .input = std::string("{}\0x", 4)}},
        },
        apps.options().env);
    EXPECT_EQ(0, apps.connections());
    // Replies are held to the same rule: eight bytes, a NUL and "garbage", after a sound answer
    // make it not JSON.
    expect_server_cases({
        {"reply with NUL after the answer",
         "tools/call",
         [] { return send(json_reply(ok_result() + std::string("\0garbage", 8))); },
         {"response is not JSON ("}},
    });
}
