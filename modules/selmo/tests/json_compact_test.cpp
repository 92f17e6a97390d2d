// A value whose bytes are already compact JSON text goes out as it came: the reader must take
// exactly the texts that to_text writes back byte for byte, and refuse anything else, so that
// nothing it takes could read or write otherwise on the tree's road. And a reply's structured
// content cut out of it must leave the rest of the reply read as before, faults included.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/json_carry.hpp"
#include "base/json_compact.hpp"
#include "base/json_text.hpp"
#include "json_random.hpp"
#include "string_sink.hpp"

namespace {

constexpr std::size_t k_deep_enough = 64;

std::optional<std::size_t> compact_length(const std::string& text, std::size_t depth = k_deep_enough) {
    std::vector<std::uint8_t> copy;
    const auto length = copy_compact_value(text, depth, &copy);
    if (length) {
        EXPECT_EQ(text.substr(0, *length), std::string(copy.begin(), copy.end()))
            << "the copy is the value's bytes";
    }
    return length;
}

// Whatever the reader takes must be what to_text writes of the library's reading of it.
void expect_taken_only_as_written(const std::string& text) {
    SCOPED_TRACE(testing::PrintToString(text));
    const auto length = compact_length(text);
    if (!length) {
        return;
    }
    const auto tree = parse_json(text.substr(0, *length));
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(text.substr(0, *length), to_text(*tree));
}

std::string message_with(const std::string& structured) {
    return R"({"jsonrpc":"2.0","id":1,"result":{"content":[],"structuredContent":)" + structured +
           "}}";
}

} // namespace

TEST(CompactValue, TakesWhatToTextWritesAndNothingElse) {
    const struct {
        std::string text;
        bool taken;
    } k_cases[] = {
        {R"({"items":[{"id":"a","n":1,"ok":true,"x":null},{"id":"b","n":-2,"ok":false}]})", true},
        {"[]", true},
        {"{}", true},
        {"[0,-1,18446744073709551615,-9223372036854775808,1.5,0.1,1e+21,1.0]", true},
        {"\"\\\"\\\\\\b\\f\\n\\r\\t\\u0000\\u001f\x7f\xc3\xa9\xf0\x9f\x98\x80\"", true},
        {R"({"a":{"a":{"a":1}},"b":[{"a":1},{"a":2}]})", true},
        // Blanks between tokens.
        {R"([1, 2])", false},
        {R"({"a" :1})", false},
        {"[1]\n", true}, // past the value: not read
        {"[\n1]", false},
        // Escapes the library does not write.
        {R"(["\/"])", false},
        {R"(["\u0041"])", false},
        {R"(["\u001F"])", false},
        {R"(["\u0008"])", false},
        {R"(["\u00e9"])", false},
        {R"(["\ud83d\ude00"])", false},
        {R"(["\ud83d"])", false},
        {R"(["\x"])", false},
        // Bytes a string may not hold as they are, and bytes that are not UTF-8.
        {"[\"a\tb\"]", false},
        {"[\"\xc3\"]", false},
        {"[\"\xed\xa0\x80\"]", false},
        {"[\"\xc0\xaf\"]", false},
        // Numbers in another form than the library's, or not numbers at all.
        {"[-0]", false},
        {"[-0.5]", false},
        {"[01]", false},
        {"[1E2]", false},
        {"[1e5]", false},
        {"[1.50]", false},
        {"[100000.0]", true},
        {"[1e-07]", true},
        {"[1e-7]", false},
        {"[18446744073709551616]", false},
        {"[-9223372036854775809]", false},
        {"[1e400]", false},
        {"[.5]", false},
        {"[1.]", false},
        {"[+1]", false},
        {"[-]", false},
        {"[NaN]", false},
        // Names twice in one object, close by or far apart.
        {R"({"a":1,"a":2})", false},
        {R"({"a":1,"b":{"a":2}})", true},
        {R"({"k01":0,"k02":0,"k03":0,"k04":0,"k05":0,"k06":0,"k07":0,"k08":0,"k09":0,"k10":0,"k11":0,"k12":0,"k13":0,"k14":0,"k15":0,"k16":0,"k17":0,"k01":0})",
         false},
        {R"({"k01":0,"k02":0,"k03":0,"k04":0,"k05":0,"k06":0,"k07":0,"k08":0,"k09":0,"k10":0,"k11":0,"k12":0,"k13":0,"k14":0,"k15":0,"k16":0,"k17":0,"k18":0})",
         true},
        {R"({"same prefix 1":0,"same prefix 2":0})", true},
        // Faults.
        {"[1,]", false},
        {"[1", false},
        {R"({"a"})", false},
        {R"({"a":1,})", false},
        {R"({1:1})", false},
        {"[tru]", false},
        {"[\"open]", false},
        {"", false},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(c.taken, compact_length(c.text).has_value());
        expect_taken_only_as_written(c.text);
    }
}

TEST(CompactValue, TakesEveryValueToTextWritesAndRefusesOtherSpellings) {
    std::mt19937 random(20261217);
    for (int round = 0; round < 4000; ++round) {
        const std::string text = json_random::random_text(random, 0);
        expect_taken_only_as_written(text);
        const auto tree = parse_json(text);
        if (!tree) {
            continue;
        }
        const std::string compact = to_text(*tree);
        SCOPED_TRACE(testing::PrintToString(compact));
        // Repeated names are settled in the tree; "-0" and some doubles come back in another
        // form than they read, which is not compact. Everything else is taken whole.
        if (parse_json(compact) && to_text(*parse_json(compact)) == compact &&
            compact.find("-0") == std::string::npos) {
            EXPECT_EQ(compact.size(), compact_length(compact).value_or(0));
        }
    }
}

TEST(CompactValue, NestingIsBounded) {
    const std::string deep = std::string(10, '[') + std::string(10, ']');
    EXPECT_TRUE(compact_length(deep, 10).has_value());
    EXPECT_FALSE(compact_length(deep, 9).has_value());
    const std::string objects = R"({"a":{"a":{"a":{}}}})";
    EXPECT_TRUE(compact_length(objects, 4).has_value());
    EXPECT_FALSE(compact_length(objects, 3).has_value());
}

TEST(CompactValue, AnObjectOfVeryManyMembersIsLeftToTheOtherReaders) {
    std::string many = "{";
    for (int i = 0; i < 70000; ++i) {
        many += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\":0";
    }
    many += "}";
    EXPECT_FALSE(compact_length(many).has_value());
    // It is still read, on the other road, and goes out as the tree writes it.
    const auto message = parse_peer_json(message_with(many), 0, nullptr, 0);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(many, written((*message)["result"]["structuredContent"]));
}

TEST(CutStructured, CutsOnlyWhereNothingIsInDoubt) {
    const struct {
        const char* name;
        std::string text;
        std::size_t cuts;
    } k_cases[] = {
        {"one message", message_with(R"({"a":[1]})"), 1},
        {"with blanks around it",
         R"( { "id" : 1 , "result" : { "structuredContent" : {"a":[1]} , "content" : [ ] } } )", 1},
        {"a batch, one message with none",
         "[" + message_with("[1]") + R"(,{"id":2,"result":{}},)" + message_with("{}") + "]", 2},
        {"not in compact form", message_with(R"({"a": 1})"), 0},
        {"a scalar", message_with("\"s\""), 0},
        {"result twice", R"({"result":{"structuredContent":{}},"result":{}})", 0},
        {"structured content twice", R"({"result":{"structuredContent":{},"structuredContent":[]}})",
         0},
        {"a name with an escape", R"({"r\u0065sult":{"structuredContent":{}}})", 0},
        {"a name with an escape in the result",
         R"({"result":{"structuredContent":{},"x\"":1}})", 0},
        {"elsewhere than a result", R"({"params":{"structuredContent":{}}})", 0},
        {"a string that looks like one",
         R"({"result":{"content":"\"structuredContent\":{}","structuredContent":[2]}})", 1},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const auto cut = cut_structured(c.text);
        EXPECT_EQ(c.cuts, cut ? cut->cuts.size() : 0);
        // Read either way, the reply goes out the same.
        const auto cut_road = parse_peer_json(c.text, 0, nullptr, 0);
        const auto tree_road = parse_peer_json(c.text, 0, nullptr, static_cast<std::size_t>(-1));
        ASSERT_TRUE(tree_road.has_value());
        ASSERT_TRUE(cut_road.has_value());
        EXPECT_EQ(to_text(*tree_road), written(*cut_road));
    }
}

TEST(CutStructured, AFaultOutsideTheCutValueIsDescribedAsBefore) {
    const std::string faults[] = {
        message_with(R"({"a":1})") + ",",
        R"({"result":{"structuredContent":{"a":1}},})",
        R"({"result":{"structuredContent":{"a":1}} "id":1})",
        R"({"result":{"structuredContent":{"a":1},"content":[tru]}})",
        R"({"result":{"content":[1,],"structuredContent":{"a":1}}})",
        R"([{"result":{"structuredContent":{"a":1}}},)",
        message_with(R"({"a":1})") + message_with("[]"),
    };
    for (const auto& text : faults) {
        SCOPED_TRACE(text);
        const auto cut_road = parse_peer_json(text, 0, nullptr, 0);
        const auto tree_road = parse_peer_json(text, 0, nullptr, static_cast<std::size_t>(-1));
        ASSERT_FALSE(tree_road.has_value());
        ASSERT_FALSE(cut_road.has_value());
        EXPECT_EQ(tree_road.error(), cut_road.error());
    }
}

TEST(CutStructured, ALargeValueTakesOverTheBodyAndASmallOneIsCopied) {
    std::string structured = R"({"path":"/out/a.png","items":[)";
    for (int i = 0; i < 2000; ++i) {
        structured += (i == 0 ? "" : ",") + std::string(R"({"id":"card-)") + std::to_string(i) +
                      R"(","bytes":)" + std::to_string(40000 + i) + "}";
    }
    structured += "]}";
    for (const bool most_of_it : {true, false}) {
        SCOPED_TRACE(most_of_it ? "the value is most of the body" : "the value is a small part");
        std::string text = message_with(structured);
        if (!most_of_it) {
            const std::string content = R"("content":[)";
            text.insert(text.find(content) + content.size(),
                        R"({"type":"text","text":")" + std::string(structured.size() * 2, 'x') + "\"}");
        }
        const std::string tree = to_text(*parse_peer_json(text, 0, nullptr, static_cast<std::size_t>(-1)));
        std::string body = text;
        const auto read = parse_peer_json(body, 0, &body, 0);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(body.empty()) << "the body is given up either way";
        const Json& value = (*read)["result"]["structuredContent"];
        // Held inside the body it came in (an array led by a mark), or copied (a binary value).
        EXPECT_EQ(most_of_it, value.is_array());
        EXPECT_EQ(structured, written_text(value));
        EXPECT_EQ(tree, written(*read));
        EXPECT_EQ("/out/a.png", string_member(value, "path"));
        EXPECT_EQ(*parse_json(structured), expanded(value));
        const Json copy = value;
        EXPECT_EQ(structured, written_text(copy));
    }
}
