// RawJson's reading of one member, on the structured content of a peer's message as it is read
// and as it is written from a tree: the two must agree whatever the text holds.

#include "selmo_names.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/peer_message.hpp"
#include "base/raw_json.hpp"

namespace {

std::string result_with_structured(const std::string& structured) {
    return R"({"jsonrpc":"2.0","id":1,"result":{"content":[],"structuredContent":)" + structured +
           "}}";
}

} // namespace

TEST(RawJson, StringMemberLooksAtTheTopObjectOnly) {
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
        {R"("path")", std::nullopt},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.structured);
        const auto read = read_peer_messages(result_with_structured(c.structured));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(c.path, read->messages.at(0).structured.string_member("path"));
        // The same of the value written from a tree.
        const auto tree = parse_json(c.structured);
        ASSERT_TRUE(tree.has_value());
        EXPECT_EQ(c.path, RawJson::written(*tree).string_member("path"));
    }
}
