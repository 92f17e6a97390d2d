// A peer's messages read with the structured content of each result apart, as RawJson: what is
// read must be the tree parse_peer_json reads, split, whatever the text holds, and the structured
// value's text must be byte for byte what to_text writes of its tree.

#include "selmo_names.hpp"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/json_library_messages.hpp"
#include "base/json_simd.hpp"
#include "base/peer_message.hpp"
#include "json_random.hpp"

namespace {

std::string message_with(const std::string& structured) {
    return R"({"jsonrpc":"2.0","id":1,"result":{"content":[],"structuredContent":)" + structured +
           "}}";
}

// Expects `read` to hold the messages of `tree`, split.
void expect_split(const PeerMessages& read, Json tree) {
    EXPECT_EQ(tree.is_array(), read.batch);
    std::vector<PeerMessage> want;
    if (tree.is_array()) {
        for (auto& message : tree) {
            want.push_back(split_structured(std::move(message)));
        }
    } else {
        want.push_back(split_structured(std::move(tree)));
    }
    EXPECT_EQ(want.size(), read.messages.size());
    for (std::size_t i = 0; i < want.size() && i < read.messages.size(); ++i) {
        EXPECT_EQ(to_text(want[i].value), to_text(read.messages[i].value));
        EXPECT_EQ(want[i].structured.text(), read.messages[i].structured.text());
    }
}

// Reads `text` as messages and as a tree, and expects the same, and returns the messages read.
// The reader is handed `text` itself, with whatever room it has after it. Each of its two roads
// is held to the tree of the text as it came, whichever road the reader takes.
PeerMessages expect_as_tree(std::string text) {
    const std::string original = text;
    SCOPED_TRACE(testing::PrintToString(original.substr(0, 200)));
    auto read = read_peer_messages(std::move(text));
    auto tree = parse_peer_json(original);
    EXPECT_EQ(tree.has_value(), read.has_value());
    const auto exact = parse_json(original);
    const auto streamed = read_library_messages(original, original);
    EXPECT_EQ(exact.has_value(), streamed.has_value());
    if (exact && streamed) {
        expect_split(*streamed, *exact);
    } else if (!exact && !streamed) {
        EXPECT_EQ(exact.error(), streamed.error());
    }
    std::string copy = original;
    if (const auto document = read_simd_messages(copy)) {
        EXPECT_TRUE(exact.has_value());
        if (exact) {
            expect_split(*document, *exact);
        }
    }
    if (!tree || !read) {
        if (!tree && !read) {
            EXPECT_EQ(tree.error(), read.error().description);
            EXPECT_EQ(original, read.error().text) << "the text is given back";
        }
        return {};
    }
    expect_split(*read, std::move(*tree));
    return std::move(*read);
}

} // namespace

TEST(PeerMessage, StructuredContentIsWrittenAsItsTreeWouldBe) {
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
        {"an integer beyond 64 bits, which the library's reader reads",
         R"({"n":18446744073709551616,"m":-0})", R"({"n":1.8446744073709552e+19,"m":0})"},
        {"a scalar", R"("s")", R"("s")"},
        {"null", "null", "null"},
        {"as deep as may be read", std::string(510, '[') + std::string(510, ']'), nullptr},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const PeerMessages read = expect_as_tree(message_with(c.structured));
        ASSERT_EQ(1u, read.messages.size());
        if (c.want != nullptr) {
            EXPECT_EQ(c.want, read.messages[0].structured.text());
        }
        EXPECT_FALSE(read.messages[0].value["result"].contains("structuredContent"));
    }
}

TEST(PeerMessage, ReadAsTheTreeOfRandomMessages) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        // Objects of up to twenty members, repeated names among them, beside the random texts.
        std::string many = "{";
        const std::size_t n = random() % 21;
        for (std::size_t i = 0; i < n; ++i) {
            many += (i == 0 ? "\"" : ",\"") + std::to_string(random() % 12) +
                    "\":" + json_random::random_text(random, 2);
        }
        expect_as_tree(message_with(many + "}"));
        expect_as_tree(message_with(json_random::random_text(random, 0)));
        expect_as_tree(json_random::random_text(random, 0));
    }
}

TEST(PeerMessage, OnlyAResultsStructuredContentIsTakenOut) {
    const struct {
        const char* text;
        std::size_t message; // the message that holds "structuredContent"
        bool taken;
    } k_cases[] = {
        {R"({"id":1,"result":{"structuredContent":{"a":1}}})", 0, true},
        {R"({"id":1,"result":{"structuredContent":[1]}})", 0, true},
        {R"({"id":1,"result":{"structuredContent":null}})", 0, true},
        {R"([{"id":1,"result":{}},{"id":2,"result":{"structuredContent":[]}}])", 1, true},
        {R"({"id":1,"structuredContent":{"a":1}})", 0, false},
        {R"({"id":1,"params":{"structuredContent":{"a":1}}})", 0, false},
        {R"({"id":1,"result":{"result":{"structuredContent":{}}}})", 0, false},
        {R"([[{"id":1,"result":{"structuredContent":{}}}]])", 0, false},
        {R"({"id":1,"result":{"x":{"structuredContent":{}}}})", 0, false},
        {R"({"id":1,"result":[{"structuredContent":{}}]})", 0, false},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.text);
        const PeerMessages read = expect_as_tree(c.text);
        ASSERT_LT(c.message, read.messages.size());
        EXPECT_EQ(c.taken, to_text(read.messages[c.message].value).find("structuredContent") ==
                               std::string::npos);
    }
}

TEST(PeerMessage, FaultsAreDescribedAsForTheTree) {
    const std::string k_faults[] = {
        "",
        message_with(R"({"a":1})") + ",",
        R"({"result":{"structuredContent":{"a":1}},})",
        R"({"result":{"structuredContent":{"a":1}} "id":1})",
        R"({"result":{"structuredContent":{"a":tru},"content":[]}})",
        R"([{"result":{"structuredContent":{"a":1}}},)",
        message_with(R"({"a":1})") + message_with("[]"),
        message_with(std::string(600, '[') + std::string(600, ']')),
        "\xEF\xBB\xBF" + message_with("{}"),
    };
    for (const auto& text : k_faults) {
        expect_as_tree(text);
    }
}

// A large reply's text is taken over by the reader, and lent to the first large value built
// from it: whichever value gets it, and whether the text has room after it or not, every value
// comes out whole.
TEST(PeerMessage, LargeValuesAreReadWhole) {
    const std::string big(1 << 20, 'x');
    const std::string items =
        "[" + std::string(R"({"id":"a","n":1},)") + R"({"id":")" + big + R"(","n":2}])";
    // Dense enough that a document of them would take many times their size.
    std::string many_small = "[";
    std::string many_members = "{";
    for (int i = 0; i < 40'000; ++i) {
        many_small += (i % 3 == 0 ? R"({"a":1},)" : i % 3 == 1 ? "0," : R"("s",)");
        // Every seventh name is one used before; some values are objects of repeated names.
        const int name = i % 7 == 6 ? i / 2 : i;
        many_members += "\"k" + std::to_string(name) +
                        "\":" + (i % 5 == 0 ? R"({"x":1,"y":[2],"x":3})" : std::to_string(i)) + ",";
    }
    many_small += "-0.5e1]";
    many_members += R"("k0":"last"})";
    const struct {
        const char* name;
        std::string text;
    } k_cases[] = {
        {"a large text",
         R"({"id":1,"result":{"content":[{"type":"text","text":")" + big + R"("}]}})"},
        {"a large structured value", message_with(items)},
        {"a large text, then a large structured value",
         R"({"id":1,"result":{"content":[{"type":"text","text":")" + big +
             R"("}],"structuredContent":)" + items + "}}"},
        {"a small structured value, then a large text",
         R"({"id":1,"result":{"structuredContent":{"path":"/p"},"content":[{"text":")" + big +
             R"("}]}})"},
        {"a batch of two large structured values",
         "[" + message_with(items) + "," + message_with(items) + "]"},
        {"many small values, read event by event", message_with(many_small)},
        {"an object of many members, names repeated", message_with(many_members)},
        {"a batch of those, and a large text", "[" + message_with(many_small) + "," +
                                                   message_with(many_members) + "," +
                                                   message_with(R"({"t":")" + big + "\"}") + "]"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        for (const bool room_after : {true, false}) {
            SCOPED_TRACE(room_after ? "room after the text" : "no room after the text");
            std::string text = c.text;
            if (room_after) {
                text.reserve(text.size() + 4096);
            } else {
                text.shrink_to_fit();
            }
            expect_as_tree(std::move(text));
        }
    }
}
