// Structured content kept as written text: what goes out must be byte for byte what the tree of
// the same reply writes, whatever the reply holds, and only a message's result's structured
// content is kept that way.

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/json_text.hpp"
#include "base/json_writer.hpp"
#include "json_random.hpp"
#include "string_sink.hpp"

namespace {

// Passed as the last argument of parse_peer_json, this is a size threshold. Zero lets every reply
// reach it, so an object or array result's structured content is always held as written text.
constexpr std::size_t k_always = 0;
// The largest size_t, which no reply can reach, so the same reply is always read into a plain
// tree. Running both thresholds on one reply lets the tests compare the two readings.
constexpr std::size_t k_never = static_cast<std::size_t>(-1);

// The structured text is spliced in raw, so a malformed argument gives a malformed message. The
// closing "}}" ends the result object and then the message.
std::string message_with(const std::string& structured) {
    return R"({"jsonrpc":"2.0","id":1,"result":{"content":[],"structuredContent":)" + structured +
           "}}";
}

// Reads `message` both ways and expects the same output of it; returns the written reading.
Json expect_same_output(const std::string& message) {
    SCOPED_TRACE(testing::PrintToString(message));
    auto as_text = parse_peer_json(message, 0, nullptr, k_always);
    auto as_tree = parse_peer_json(message, 0, nullptr, k_never);
    // Both readings must agree on whether the reply parses at all before their outputs are
    // compared.
    EXPECT_EQ(as_tree.has_value(), as_text.has_value());
    if (!as_tree || !as_text) {
        return nullptr;
    }
    // This is the byte-for-byte rule: the text-holding reading must write exactly what the tree
    // reading writes.
    EXPECT_EQ(to_text(*as_tree), written(*as_text));
    return std::move(*as_text);
}

} // namespace

// The cases pin down how the tree writes values. A repeated name stays where it first appeared but
// takes its last value. A number given with an exponent is written as a float, so 1E2 becomes
// 100.0. Lone surrogates become the UTF-8 bytes of U+FFFD. The deep case nests 510 arrays inside
// the two enclosing objects, 512 levels in all.
TEST(WrittenStructured, WritesWhatTheTreeWrites) {
    const struct {
        const char* name;
        std::string structured;
        const char* want;
    } k_cases[] = {
        {"repeated names: first place, last value", R"({"a":1,"b":{"x":1,"x":[2]},"a":3})",
         R"({"a":3,"b":{"x":[2]}})"},
        {"a repeated object keeps the later one whole",
         R"({"p":{"q":"one"},"z":0,"p":{"r":"two"}})", R"({"p":{"r":"two"},"z":0})"},
        {"numbers as the tree writes them",
         "[0,-7,18446744073709551615,-9223372036854775808,1.0,1E2,2e-3,5e-324,0.1,-0.0,1e5]",
         "[0,-7,18446744073709551615,-9223372036854775808,1.0,100.0,0.002,5e-324,0.1,-0.0,"
         "100000.0]"},
        {"escapes read and written again", R"(["\u0041\/\b\f\n\r\t\"\\","\u001f\u007f\u00e9"])",
         "[\"A/\\b\\f\\n\\r\\t\\\"\\\\\",\"\\u001f\x7f\xc3\xa9\"]"},
        {"a pair of surrogates and an escaped name", R"({"\ud83d\ude00":"\uD834\uDD1E"})",
         "{\"\xf0\x9f\x98\x80\":\"\xf0\x9d\x84\x9e\"}"},
        {"a lone surrogate reads as U+FFFD", R"({"path":"/a\ud83c.png","n":[1]})",
         "{\"path\":\"/a\xef\xbf\xbd.png\",\"n\":[1]}"},
        {"blanks between the tokens", " [ { \"a\" : [ ] , \"b\" : { } } , true , null ] ",
         R"([{"a":[],"b":{}},true,null])"},
        {"as deep as may be read", std::string(510, '[') + std::string(510, ']'), nullptr},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const Json message = expect_same_output(message_with(c.structured));
        const Json& structured = message["result"]["structuredContent"];
        // Under k_always every case's structured content is an object or array, so it must be held
        // as text.
        ASSERT_TRUE(written_text(structured).has_value());
        // A null want checks only that both readings agree.
        if (c.want != nullptr) {
            EXPECT_EQ(c.want, *written_text(structured));
        }
    }
}

TEST(WrittenStructured, WritesWhatTheTreeWritesOfRandomValues) {
    // The fixed seed makes every one of the 3000 rounds reproducible.
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        // Objects of up to twenty members, repeated names among them, beside the random texts.
        std::string many = "{";
        // There are 0 to 20 members, with names drawn from only 12 numbers. By pigeonhole, any
        // object of more than 12 members repeats a name.
        const std::size_t n = random() % 21;
        for (std::size_t i = 0; i < n; ++i) {
            // Only the first member goes without a leading comma.
            many += (i == 0 ? "\"" : ",\"") + std::to_string(random() % 12) +
                    "\":" + json_random::random_text(random, 2);
        }
        expect_same_output(message_with(many + "}"));
        // Random text may be a scalar, which is never held as text, but the two readings must
        // still agree.
        expect_same_output(message_with(json_random::random_text(random, 0)));
    }
}

// Only an object or array directly under result, in a top-level reply or in a member of a
// top-level batch, is held as text. Null, strings, params, nested results and nested batches are
// not.
TEST(WrittenStructured, OnlyAResultsStructuredContentIsWritten) {
    const struct {
        const char* text;
        const char* pointer; // where the structured content stands
        bool written;
    } k_cases[] = {
        {R"({"id":1,"result":{"structuredContent":{"a":1}}})", "/result/structuredContent", true},
        {R"({"id":1,"result":{"structuredContent":[1]}})", "/result/structuredContent", true},
        {R"([{"id":1,"result":{"structuredContent":{}}},{"id":2,"result":{"structuredContent":[]}}])",
         "/1/result/structuredContent", true},
        {R"({"id":1,"result":{"structuredContent":null}})", "/result/structuredContent", false},
        {R"({"id":1,"result":{"structuredContent":"s"}})", "/result/structuredContent", false},
        {R"({"id":1,"structuredContent":{"a":1}})", "/structuredContent", false},
        {R"({"id":1,"params":{"structuredContent":{"a":1}}})", "/params/structuredContent", false},
        {R"({"id":1,"result":{"result":{"structuredContent":{}}}})",
         "/result/result/structuredContent", false},
        {R"([[{"id":1,"result":{"structuredContent":{}}}]])", "/0/0/result/structuredContent",
         false},
        {R"({"id":1,"result":{"x":{"structuredContent":{}}}})", "/result/x/structuredContent",
         false},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.text);
        const auto message = parse_peer_json(c.text, 0, nullptr, k_always);
        ASSERT_TRUE(message.has_value());
        // The pointer locates the value so that the check covers exactly that spot.
        EXPECT_EQ(c.written, written_text(message->at(Json::json_pointer(c.pointer))).has_value());
        // A document of the user's is never held as written text.
        const auto document = parse_json(c.text);
        ASSERT_TRUE(document.has_value());
        // Held text or not, the whole message must write what a plain parse of the same input
        // writes.
        EXPECT_EQ(to_text(*document), written(*message));
    }
}

TEST(WrittenStructured, ALargeReplyIsWrittenAndASmallOneIsNot) {
    // Tests both sides of the boundary: one byte below k_written_from and exactly at it.
    for (const std::size_t size : {k_written_from - 1, k_written_from}) {
        SCOPED_TRACE(size);
        std::string message = message_with(R"({"path":"/p","pad":""})");
        // The last four characters are the pad value's closing quote and three braces. Inserting
        // just before them fills the pad string with x's until the message is exactly size bytes
        // long.
        message.insert(message.size() - 4, size - message.size(), 'x');
        ASSERT_EQ(size, message.size());
        // With default arguments the real threshold applies.
        const auto read = parse_peer_json(message, 0);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(size >= k_written_from,
                  written_text((*read)["result"]["structuredContent"]).has_value());
    }
}

// string_member reads only a top-level member whose value is a string, and the last duplicate
// wins. It unescapes both names and values. Text inside another string, like the fake path in
// "note", is never mistaken for a member.
TEST(WrittenStructured, StringMemberLooksThroughTextAndTree) {
    const struct {
        const char* structured;
        std::optional<std::string> path;
    } k_cases[] = {
        {R"({"path":"/out/a.png","n":1})", "/out/a.png"},
        {R"({"path":"/first","path":"/last"})", "/last"},
        {R"({"n":{"path":"/nested"}})", std::nullopt},
        {R"({"path":7})", std::nullopt},
        {R"([{"path":"/in/an/array"}])", std::nullopt},
        {R"({"path":"caf\u00e9\n"})", "caf\xc3\xa9\n"},
        {R"({"note":"\",\"path\":\"/fake","path":"/real"})", "/real"},
        {R"({"a":{"path":"/nested"},"b":[{"path":"/in"}],"path":"/top"})", "/top"},
        {R"({"a\\":1,"\"":[],"path":"/after escapes"})", "/after escapes"},
        {R"({"p\u0061th":"/an escaped name"})", "/an escaped name"},
        {R"({"pat":1,"paths":2})", std::nullopt},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.structured);
        for (const std::size_t from : {k_always, k_never}) {
            const auto message = parse_peer_json(message_with(c.structured), 0, nullptr, from);
            ASSERT_TRUE(message.has_value());
            const Json& structured = (*message)["result"]["structuredContent"];
            // Confirms which form each pass exercises.
            EXPECT_EQ(from == k_always, written_text(structured).has_value());
            EXPECT_EQ(c.path, string_member(structured, "path"));
            // expanded must turn either form back into the same tree as a plain parse.
            EXPECT_EQ(*parse_json(c.structured), expanded(structured));
        }
    }
}
