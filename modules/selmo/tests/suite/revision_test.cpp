// The revision of MCP the client speaks, in-process: which refusals name the revision, and each
// request's text and headers in each revision. e2e/revision_run_test.cpp holds the bytes of whole
// runs.

#include "selmo_names.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "suite/revision.hpp"

namespace {

// The complete `_meta` member that 2026-07-28 requests carry in their params, from its key through
// its closing brace; the cases append "}}" to close params and then the message.
const std::string k_revision_meta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientInfo":{"name":"brovik-selmo","version":"0.1.2"},)"
    R"("io.modelcontextprotocol/clientCapabilities":{}})";

} // namespace

// Each row pairs an answer's error member with the method that drew it; `refuses` says whether
// refuses_revision reads the pair as a refusal of the revision. In these rows, -32601 counts only
// when it answers "initialize", and the code must be a number inside an object, so the string
// "-32022" and the bare number -32022 are both ordinary errors.
TEST(Revision, TheHandshakesRefusalsForItsRevision) {
    const struct {
        const char* name;
        Json error;
        std::string method;
        bool refuses;
    } k_cases[] = {
        {"-32022 to the handshake", Json{{"code", -32022}}, "initialize", true},
        {"-32020 to the handshake", Json{{"code", -32020}}, "initialize", true},
        {"-32021 to a call", Json{{"code", -32021}}, "tools/call", true},
        {"-32601 to the handshake: no handshake in its revision", Json{{"code", -32601}},
         "initialize", true},
        {"-32601 to a call is an ordinary error", Json{{"code", -32601}}, "tools/call", false},
        {"another code", Json{{"code", -32600}}, "initialize", false},
        {"a code as a string", Json{{"code", "-32022"}}, "initialize", false},
        {"no code", Json{{"message", "x"}}, "initialize", false},
        {"not an object", Json(-32022), "initialize", false},
    };
    for (const auto& c : k_cases) {
        // Labels any failed expectation with the row's name, since all rows share one loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.refuses, refuses_revision(c.error, c.method));
    }
}

// Builds each request with id 4. In 2025-03-26 a plain request gets no `_meta` and no headers. In
// 2026-07-28 it gets `_meta` plus MCP-Protocol-Version and Mcp-Method headers, and Mcp-Name only
// when params has a "name", as the tools/list row shows.
TEST(Revision, RequestsAreBuiltInTheirRevision) {
    const struct {
        const char* name;
        Revision revision;
        std::string method;
        Json params;
        bool progress;
        std::string text;
        std::vector<std::pair<std::string, std::string>> headers;
    } k_cases[] = {
        {"2025-03-26, a call",
         Revision::mcp_2025_03_26,
         "tools/call",
         Json{{"name", "t"}, {"arguments", Json::object()}},
         false,
         R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"t","arguments":{}}})",
         {}},
        {"2025-03-26, a watched call",
         Revision::mcp_2025_03_26,
         "tools/call",
         Json{{"name", "t"}, {"arguments", Json::object()}},
         true,
         R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"t","arguments":{},)"
         R"("_meta":{"progressToken":4}}})",
         {}},
        {"2026-07-28, a call",
         Revision::mcp_2026_07_28,
         "tools/call",
         Json{{"name", "t"}, {"arguments", Json::object()}},
         false,
         R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"t","arguments":{},)" +
             k_revision_meta + "}}",
         {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tools/call"}, {"Mcp-Name", "t"}}},
        {"2026-07-28, a watched call: the token in the same _meta",
         Revision::mcp_2026_07_28,
         "tools/call",
         Json{{"name", "t"}, {"arguments", Json::object()}},
         true,
         R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"t","arguments":{},)"
         R"("_meta":{"progressToken":4,)" +
             k_revision_meta.substr(std::string(R"("_meta":{)").size()) + "}}",
         {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tools/call"}, {"Mcp-Name", "t"}}},
        {"2026-07-28, a listing: no name",
         Revision::mcp_2026_07_28,
         "tools/list",
         Json::object(),
         false,
         R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{)" + k_revision_meta + "}}",
         {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tools/list"}}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // One copy of the row's params goes first to request_text and then to revision_headers, so
        // the headers are checked against params as request_text left them.
        Json params = c.params;
        // Id 4 is why each expected text has "id":4, and why a watched request's progressToken is
        // 4 as well.
        EXPECT_EQ(c.text, request_text(c.revision, 4, c.method, params, c.progress));
        EXPECT_EQ(c.headers, revision_headers(c.revision, c.method, params));
    }
}
