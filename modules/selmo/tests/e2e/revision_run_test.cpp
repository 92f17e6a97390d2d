// The revision of MCP the client speaks, through the built binary: 2025-03-26 to an application
// that takes its handshake, byte for byte as ever; 2026-07-28 to one that refuses it, with no
// handshake, no session, no standalone stream and no DELETE, every request naming its revision in
// its headers and "_meta".

#include "selmo_names.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "run_binary.hpp"
#include "verbs_fixture.hpp"

using namespace verb_checks;

namespace {

// The "_meta" object every newer-revision request appends to its params. It is left open before
// its last brace, so the tests close params and message by appending "}}".
const std::string k_revision_meta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientInfo":{"name":"brovik-selmo","version":"0.1.2"},)"
    R"("io.modelcontextprotocol/clientCapabilities":{}})";

// The handshake the client always sends first, naming the older revision with id 1. Each
// application in both tests receives it, including those that refuse it.
const std::string k_handshake =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
    R"("capabilities":{},"clientInfo":{"name":"brovik-selmo","version":"0.1.2"}}})";

// How an application that speaks nothing older than 2026-07-28 refuses the handshake.
struct Refusal {
    // Shown through SCOPED_TRACE, so a failure names the refusal it came from.
    const char* name;
    // The HTTP status of the refusal; one of the three shapes is a 200 that carries a JSON-RPC
    // error.
    int status;
    std::string body;
};

// Three ways of refusing: two HTTP 400 errors and one JSON-RPC error inside a 200 reply. Every one
// of them must lead the client to the newer revision.
const std::vector<Refusal> k_handshake_refusals = {
    {"an unsupported version (HTTP 400, -32022)", 400,
     R"({"jsonrpc":"2.0","error":{"code":-32022,"message":"Unsupported protocol version: )"
     R"(2025-03-26","data":{"supported":["2026-07-28"],"requested":"2025-03-26"}},"id":1})"},
    {"a missing revision header (HTTP 400, -32020)", 400,
     R"({"jsonrpc":"2.0","id":1,"error":{"code":-32020,"message":"Missing MCP-Protocol-Version )"
     R"(header"}})"},
    {"no handshake at all (HTTP 200, -32601)", 200,
     R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found: initialize"}})"},
};

Json modern_answer(const Json& id, Json result) {
    // A newer-revision answer marks its result with resultType "complete" before it is wrapped in
    // the JSON-RPC reply.
    result["resultType"] = "complete";
    return McpApp::answer(id, std::move(result));
}

// An application that refuses the handshake with `refusal` and takes only 2026-07-28 requests
// whose headers match their body; anything else gets HTTP 400, -32020.
Handler modern_app(const Refusal& refusal, std::vector<std::string> tools) {
    // The refusal and the tool names are copied into the lambda, so the handler stays valid after
    // the caller's arguments are gone.
    return [refusal, tools](const Request& request) -> Script {
        const Json message = request.json();
        const std::string method = request.method();
        // The handshake is refused whatever its headers, so the client can only go on in the newer
        // revision.
        if (method == "initialize") {
            return send(http_reply(refusal.status, "application/json", refusal.body));
        }
        // A body that is not a JSON object yields a null meta, which makes named false below.
        const Json meta = message.is_object() ? message["params"].value("_meta", Json()) : Json();
        // Three things must agree: the revision header, the Mcp-Method header against the body's
        // method, and the revision named in "_meta". For example, a tools/list body under
        // "Mcp-Method: tools/call" is rejected.
        const bool named =
            request.header("mcp-protocol-version") == "2026-07-28" &&
            request.header("mcp-method") == method && meta.is_object() &&
            meta.value("io.modelcontextprotocol/protocolVersion", "") == "2026-07-28";
        // A GET for a standalone stream, a DELETE, or any request not fully named gets the 400
        // error. It is also recorded, so it would make the byte-for-byte lists below differ.
        if (!request.request_line.starts_with("POST ") || !named) {
            return send(http_reply(400, "application/json",
                                   R"({"jsonrpc":"2.0","id":null,"error":{"code":-32020,)"
                                   R"("message":"Missing MCP-Protocol-Version header"}})"));
        }
        Json result = Json::object();
        // A listing returns names only, one object per tool, in the order given.
        if (method == "tools/list") {
            result["tools"] = Json::array();
            for (const auto& name : tools) {
                result["tools"].push_back(Json{{"name", name}});
            }
        } else {
            // Every other method is answered as a tool call. Its Mcp-Name header must equal
            // params.name, or the reply is a 400 with no JSON-RPC result.
            const std::string tool = message["params"].value("name", "");
            if (request.header("mcp-name") != tool) {
                return send(http_reply(400, "application/json", R"({"error":"Mcp-Name"})"));
            }
            // The path is "/out/" plus the tool name plus ".bin", so the expected output reveals
            // which tool was called.
            result = McpApp::tool_result("ok", Json{{"path", "/out/" + tool + ".bin"}});
        }
        return send(http_reply(200, "application/json",
                               to_text(modern_answer(message["id"], std::move(result)))));
    };
}

// A request as the fake saw it: its line, its head (libcurl's User-Agent left out) and its body.
std::string shown(const Request& request) {
    std::string text = request.request_line + "\n";
    for (const auto& line : request.head) {
        // Dropping this header by its prefix keeps the expected text free of whatever agent string
        // the HTTP library sends.
        if (!line.starts_with("User-Agent: ")) {
            text += line + "\n";
        }
    }
    // A blank line divides head from body as in HTTP, but the lines are joined with "\n" rather
    // than CRLF.
    return text + "\n" + request.body;
}

// A POST as the client makes it, on `port`: the standard headers, then `more` (the session's or
// the revision's, then the application's own).
std::string post(int port, const std::vector<std::string>& more, const std::string& body) {
    // The order of head lines is fixed because comparison is byte for byte: request line, Host
    // with the port, Content-Type, Accept, then `more`, then accept-encoding and Content-Length.
    std::string text = "POST /mcp HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\nContent-Type: application/json\nAccept: application/json, "
                       "text/event-stream\n";
    for (const auto& line : more) {
        text += line + "\n";
    }
    // Content-Length counts the body's bytes; for k_handshake it is that string's size.
    return text + "accept-encoding: gzip\nContent-Length: " + std::to_string(body.size()) + "\n\n" +
           body;
}

// The revision headers of a newer-revision request. For example, modern("tools/call",
// "get_audio_duration") gives three lines, and a listing gives two because it has no Mcp-Name.
std::vector<std::string> modern(std::string_view method, std::string_view tool = "") {
    std::vector<std::string> lines = {"MCP-Protocol-Version: 2026-07-28",
                                      "Mcp-Method: " + std::string(method)};
    if (!tool.empty()) {
        lines.push_back("Mcp-Name: " + std::string(tool));
    }
    return lines;
}

// Every request the fake saw, in arrival order, GET and DELETE included, so any extra request
// makes the comparison fail.
std::vector<std::string> shown_all(const FakeSuite& fake) {
    std::vector<std::string> out;
    for (const auto& request : fake.requests()) {
        out.push_back(shown(request));
    }
    return out;
}

} // namespace

// Each refusal, for a studio verb, a routed verb and the status report: the requests the
// application saw, byte for byte, and the output; then the same runs against an application that
// takes the handshake, whose bytes are those of every run before this revision.
TEST(RevisionRun, AnApplicationThatRefusesTheHandshakeIsSpokenToIn2026) {
    // Each refusal is run with three scenarios. Each scenario sits in its own block, so its fake
    // is destroyed before the next one starts.
    for (const auto& refusal : k_handshake_refusals) {
        SCOPED_TRACE(refusal.name);
        {
            FakeSuite studio(modern_app(refusal, k_studio_tools));
            // The image verb goes to the studio, which receives only the handshake and then the
            // call with id 2. There is no listing, no initialized notification, no session header
            // and no DELETE.
            const auto run = run_selmo({"image", "x"}, pointing_at(studio.url(), closed_url()));
            EXPECT_EQ("/out/generate_image_file.bin\n", run.out);
            EXPECT_EQ("", run.err);
            EXPECT_EQ(0, run.status);
            const std::vector<std::string> want = {
                post(studio.port(), {"X-Selmo-Studio: 1"}, k_handshake),
                post(
                    studio.port(),
                    [&] {
                        // The revision headers come before the application's own X-Selmo-Studio
                        // header, matching the order used in post.
                        auto lines = modern("tools/call", "generate_image_file");
                        lines.push_back("X-Selmo-Studio: 1");
                        return lines;
                    }(),
                    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":)"
                    R"("generate_image_file","arguments":{"prompt":"x"},)" +
                        k_revision_meta + "}}"),
            };
            EXPECT_EQ(want, shown_all(studio));
        }
        {
            FakeSuite editor(modern_app(refusal, k_editor_tools));
            // The duration verb is routed, so the editor is listed before the call. The ids run 1
            // for the handshake, 2 for tools/list and 3 for tools/call, and neither later request
            // carries a session header.
            const auto run =
                run_selmo({"duration", "a.wav", "--json"}, pointing_at(closed_url(), editor.url()));
            EXPECT_EQ(R"({"ok":true,"suite":"editor","tool":"get_audio_duration","text":"ok",)"
                      R"("structured":{"path":"/out/get_audio_duration.bin"}})"
                      "\n",
                      run.out);
            EXPECT_EQ(0, run.status);
            const std::vector<std::string> want = {
                post(editor.port(), {}, k_handshake),
                post(editor.port(), modern("tools/list"),
                     R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{)" +
                         k_revision_meta + "}}"),
                post(editor.port(), modern("tools/call", "get_audio_duration"),
                     R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":)"
                     R"("get_audio_duration","arguments":{"audioPath":"a.wav"},)" +
                         k_revision_meta + "}}"),
            };
            EXPECT_EQ(want, shown_all(editor));
        }
        {
            FakeSuite studio(modern_app(refusal, {"stitch_video"}));
            const std::string editor_url = closed_url();
            // The status report only lists each reachable application. The studio offers only
            // stitch_video, so the routing line sends stitch to the studio and marks the other
            // verbs unavailable.
            const auto run = run_selmo({"status"}, pointing_at(studio.url(), editor_url));
            EXPECT_EQ("studio (generation, " + studio.url() + "): UP\neditor (editing,    " +
                          editor_url +
                          "): down \u2014 launch the Quenda Selmo app\nrouting: compose \u2192 "
                          "unavailable, edit \u2192 unavailable, stitch \u2192 studio, duration "
                          "\u2192 unavailable\n",
                      run.out);
            EXPECT_EQ(0, run.status);
            const std::vector<std::string> want = {
                post(studio.port(), {"X-Selmo-Studio: 1"}, k_handshake),
                post(
                    studio.port(),
                    [&] {
                        auto lines = modern("tools/list");
                        lines.push_back("X-Selmo-Studio: 1");
                        return lines;
                    }(),
                    R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{)" +
                        k_revision_meta + "}}"),
            };
            EXPECT_EQ(want, shown_all(studio));
        }
    }
}

// The same three runs against applications that take the handshake: the requests are those of
// every run before the client knew a later revision.
TEST(RevisionRun, AnApplicationThatTakesTheHandshakeHearsWhatItAlwaysHeard) {
    // The session id is put first, ahead of the application's own header, as an older-revision
    // request carries it.
    const auto session = [](std::vector<std::string> more) {
        more.insert(more.begin(), "Mcp-Session-Id: sess-1");
        return more;
    };
    // The DELETE that closes the session carries no body and no content headers, only Host, the
    // session id and `more`.
    const auto delete_of = [](const FakeSuite& fake, std::vector<std::string> more) {
        std::string text = "DELETE /mcp HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(fake.port()) +
                           "\nMcp-Session-Id: sess-1\n";
        for (const auto& line : more) {
            text += line + "\n";
        }
        return text + "\n";
    };
    // The notification has no id, so the call that follows still takes id 2.
    const std::string k_initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    // The requests other than the standalone stream's GET, which goes beside a call.
    const auto posts_and_deletes = [](const FakeSuite& fake) {
        std::vector<std::string> seen;
        for (const auto& request : fake.requests()) {
            if (!request.request_line.starts_with("GET ")) {
                seen.push_back(shown(request));
            }
        }
        return seen;
    };
    {
        // The older revision gets its usual sequence: handshake, initialized notification, call
        // and a DELETE that closes the session, with the session id on every request after the
        // handshake.
        FakeSuite studio(McpApp{.tools = k_studio_tools}.handler());
        const auto run = run_selmo({"image", "x"}, pointing_at(studio.url(), closed_url()));
        EXPECT_EQ("/out/generate_image_file.bin\n", run.out);
        EXPECT_EQ(0, run.status);
        const std::vector<std::string> want = {
            post(studio.port(), {"X-Selmo-Studio: 1"}, k_handshake),
            post(studio.port(), session({"X-Selmo-Studio: 1"}), k_initialized),
            post(studio.port(), session({"X-Selmo-Studio: 1"}),
                 R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":)"
                 R"("generate_image_file","arguments":{"prompt":"x"}}})"),
            delete_of(studio, {"X-Selmo-Studio: 1"}),
        };
        EXPECT_EQ(want, posts_and_deletes(studio));
        // Nothing else but the standalone stream's GET, beside the call. The call may be over
        // before that GET's head has reached the application, which then never sees it.
        EXPECT_LE(studio.requests().size() - want.size(), 1u);
    }
    {
        FakeSuite editor(McpApp{.tools = k_editor_tools}.handler());
        const auto run = run_selmo({"duration", "a.wav"}, pointing_at(closed_url(), editor.url()));
        EXPECT_EQ("/out/get_audio_duration.bin\n", run.out);
        EXPECT_EQ(0, run.status);
        // The routed verb still lists before it calls, under the session, so its ids run 1, 2 and
        // 3 as in the newer revision.
        const std::vector<std::string> want = {
            post(editor.port(), {}, k_handshake),
            post(editor.port(), session({}), k_initialized),
            post(editor.port(), session({}),
                 R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})"),
            post(editor.port(), session({}),
                 R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":)"
                 R"("get_audio_duration","arguments":{"audioPath":"a.wav"}}})"),
            delete_of(editor, {}),
        };
        EXPECT_EQ(want, posts_and_deletes(editor));
    }
    {
        FakeSuite studio(McpApp{.tools = {"stitch_video"}}.handler());
        const std::string editor_url = closed_url();
        const auto run = run_selmo({"status"}, pointing_at(studio.url(), editor_url));
        EXPECT_EQ(0, run.status);
        const std::vector<std::string> want = {
            post(studio.port(), {"X-Selmo-Studio: 1"}, k_handshake),
            post(studio.port(), session({"X-Selmo-Studio: 1"}), k_initialized),
            post(studio.port(), session({"X-Selmo-Studio: 1"}),
                 R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})"),
            delete_of(studio, {"X-Selmo-Studio: 1"}),
        };
        EXPECT_EQ(want, posts_and_deletes(studio));
    }
}
