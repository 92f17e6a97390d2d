// The handshake and single requests, through a real loopback server: the exact messages and
// ids, the not-reachable wrapper around every kind of failed initialize, and how an answer's
// "error" member reads.

#include "selmo_names.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "suite/client.hpp"
#include "timing.hpp"

namespace {

using namespace std::chrono_literals;

// The exact initialize body: id 1, revision 2025-03-26, empty capabilities, and the client's name
// and version.
const std::string k_initialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
    R"("capabilities":{},"clientInfo":{"name":"brovik-selmo","version":"0.1.2"}}})";
// The initialized notification carries no id, so it takes none from the client's counter.
const std::string k_initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// Takes the Suite by value and returns it with only the URL replaced, so a fake server's address
// can be dropped into the stock studio or editor suite.
Suite with_url(Suite suite, std::string url) {
    suite.url = std::move(url);
    return suite;
}

// Bodies of the non-GET requests in the order the fake received them.
std::vector<std::string> bodies(const FakeSuite& fake) {
    std::vector<std::string> out;
    for (const auto& request : without_gets(fake.requests())) {
        out.push_back(request.body);
    }
    return out;
}

// `app`, except that requests with `method` get `script`.
Handler except(std::string method, Script script, Handler app = McpApp{}.handler()) {
    // The lambda captures method, script and app by copy, so the handler outlives this call;
    // requests whose method matches exactly get the script, and all others go to the app.
    return
        [=](const Request& request) { return request.method() == method ? script : app(request); };
}

// A 200 reply with an application/json content type around the given body.
std::string json_reply(std::string_view body) {
    return http_reply(200, "application/json", body);
}

} // namespace

// Two calls produce initialize (id 1), the id-less notification, then calls with ids 2 and 3. The
// expected text keeps "zeta" before "alpha", so arguments are sent in the order they were set, not
// sorted.
TEST(Session, FirstCallHandshakesThenSecondCallUsesTheNextId) {
    FakeSuite fake(McpApp{}.handler());
    Client client = client_for(with_url(studio(), fake.url()), 30);
    Json arguments = Json::object();
    arguments["zeta"] = 1;
    arguments["alpha"] = Json::array({true, nullptr});
    ASSERT_TRUE(client.call("render_video", arguments).has_value());
    ASSERT_TRUE(client.call("render_video", Json::object()).has_value());

    EXPECT_EQ(
        (std::vector<std::string>{
            k_initialize,
            k_initialized,
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"render_video",)"
            R"("arguments":{"zeta":1,"alpha":[true,null]}}})",
            R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"render_video",)"
            R"("arguments":{}}})",
        }),
        bodies(fake));
    // The session the initialize reply handed out goes with everything after it.
    std::vector<std::string> sessions;
    for (const auto& request : without_gets(fake.requests())) {
        sessions.push_back(request.header("mcp-session-id"));
    }
    // The initialize request carries no session header, read here as an empty string; every later
    // request carries "sess-1".
    EXPECT_EQ((std::vector<std::string>{"", "sess-1", "sess-1", "sess-1"}), sessions);
    EXPECT_TRUE(client.initialized());
    // The last id sent was 3, and next_id() reports 3.
    EXPECT_EQ(3, client.next_id());
}

// A listing takes id 2 after the handshake, so the call that follows gets id 3.
TEST(Session, ListingThenCallingUsesIdsOneTwoThree) {
    FakeSuite fake(McpApp{.tools = {"a"}}.handler());
    Client client = client_for(with_url(editor(), fake.url()), 30);
    ASSERT_TRUE(client.tool_names().has_value());
    ASSERT_TRUE(client.call("a", Json::object()).has_value());
    EXPECT_EQ(
        (std::vector<std::string>{
            k_initialize,
            k_initialized,
            R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})",
            R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"a","arguments":{}}})",
        }),
        bodies(fake));
}

// Each row makes initialize fail a different way, and the error must read "the <suite> suite is
// not reachable (<inner>)" followed by a hint that depends on whether the suite is the studio or
// the editor.
TEST(Session, EveryFailedInitializeSaysTheSuiteIsNotReachable) {
    const std::string studio_tail =
        ") \u2014 is the QuendaSelmoOS app running? open -a QuendaSelmoOS";
    const std::string editor_tail =
        ") \u2014 is the Quenda Selmo (Tauri) app running? launch the Quenda Selmo app";
    const struct {
        const char* name;
        Suite (*suite)();
        bool listening;
        Script initialize;
        std::string inner_head; // "{url}" stands for the configured URL
        std::string inner_tail;
    } k_cases[] = {
        {"nothing listens", studio, false, {}, "{url}: ", ""},
        {"HTTP status", studio, true, send(http_reply(503, "text/plain", " busy\n")),
         "HTTP 503 from {url}: busy", ""},
        {"not JSON", studio, true, send(json_reply("<html>")), "response is not JSON (",
         "): <html>"},
        {"no answer for the id", studio, true,
         send(json_reply(R"({"jsonrpc":"2.0","id":9,"result":{}})")), "no response with id 1", ""},
        {"error object", studio, true,
         send(json_reply(
             R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"internal error"}})")),
         "internal error (-32603)", ""},
        {"the editor's own words", editor, true, send(http_reply(500, "", "")),
         "HTTP 500 from {url}: ", ""},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite fake(except("initialize", c.initialize));
        // closed_url() stands in when the row has nothing listening, so the connection attempt
        // itself fails.
        const Suite suite = with_url(c.suite(), c.listening ? fake.url() : closed_url());
        std::string head = c.inner_head;
        // Replaces the single "{url}" placeholder, five characters long, with the URL the client
        // was given.
        if (const auto at = head.find("{url}"); at != std::string::npos) {
            head.replace(at, 5, suite.url);
        }
        Client client = client_for(suite, 30);
        const auto outcome = client.call("render_video", Json::object());
        ASSERT_FALSE(outcome.has_value());
        const std::string& error = outcome.error().message;
        // Only the start and the end are pinned, so detail in the middle (such as the parse error
        // in the "not JSON" row) may read any way.
        EXPECT_TRUE(error.starts_with("the " + suite.name + " suite is not reachable (" + head))
            << error;
        EXPECT_TRUE(
            error.ends_with(c.inner_tail + (suite.name == "studio" ? studio_tail : editor_tail)))
            << error;
        // Nothing follows a failed initialize, and the client stays unconnected.
        EXPECT_EQ(c.listening ? 1u : 0u, fake.requests().size());
        EXPECT_FALSE(client.initialized());
        // Id 1 stays spent on the failed initialize even though the client is unconnected.
        EXPECT_EQ(1, client.next_id());
    }
}

// The first initialize gets a 503, so the first call fails. The second call handshakes again with
// id 2 rather than reusing 1, then sends the notification and the call as id 3.
TEST(Session, FailedHandshakeIsTriedAgainWithTheNextId) {
    std::atomic<int> initializes{0};
    const Handler app = McpApp{}.handler();
    FakeSuite fake([&](const Request& request) {
        // The post-increment makes this true only for the first initialize; later ones reach the
        // normal app.
        if (request.method() == "initialize" && initializes++ == 0) {
            return send(http_reply(503, "", ""));
        }
        return app(request);
    });
    Client client = client_for(with_url(studio(), fake.url()), 30);
    ASSERT_FALSE(client.call("t", Json::object()).has_value());
    ASSERT_TRUE(client.call("t", Json::object()).has_value());
    std::vector<std::string> seen;
    for (const auto& request : without_gets(fake.requests())) {
        // A request without an id prints as "null", which marks the notification in the expected
        // list.
        seen.push_back(request.method() + " " + to_text(request.json().value("id", Json())));
    }
    EXPECT_EQ((std::vector<std::string>{"initialize 1", "initialize 2",
                                        "notifications/initialized null", "tools/call 3"}),
              seen);
}

// Whatever becomes of the initialized notification, including no answer at all, the handshake
// counts as done and the call goes through.
TEST(Session, InitializedNotificationOutcomeIsIgnored) {
    const struct {
        const char* name;
        Script reply;
        double at_least; // seconds the handshake must have waited
    } k_cases[] = {
        {"HTTP 404", send(http_reply(404, "text/plain", "no such thing")), 0},
        {"reset", Script{.reset = true}, 0},
        {"not HTTP", send("garbage\r\n\r\n"), 0},
        {"no answer until the time-out", Script{.hang = true}, 0.9},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite fake(except("notifications/initialized", c.reply));
        // The client is built with 1 here instead of 30, and the "hang" row expects the handshake
        // to wait at least 0.9 s and less than 0.9 plus k_margin.
        Client client = client_for(with_url(editor(), fake.url()), 1);
        const auto start = Clock::now();
        const auto outcome = client.call("t", Json::object());
        const double took = seconds_since(start);
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
        // "ok" is the text the default McpApp returns for a call.
        EXPECT_EQ("ok", outcome->text);
        EXPECT_TRUE(client.initialized());
        EXPECT_GE(took, c.at_least);
        EXPECT_LT(took, c.at_least + k_margin);
        EXPECT_EQ(1u, fake.requests("tools/call").size());
    }
}

// The message falls back to "rpc error" when it is missing or not a string. The code falls back to
// 0 when it is missing, a string, a fraction, or beyond signed 64 bits: 9223372036854775807 and
// -9223372036854775808 are kept, but 9223372036854775808 becomes 0.
TEST(Session, ErrorMemberBecomesTextAndCode) {
    const struct {
        const char* error; // the "error" member's JSON text
        const char* want;
    } k_cases[] = {
        {R"({"code":-32602,"message":"bad arguments"})", "bad arguments (-32602)"},
        {R"({"code":7})", "rpc error (7)"},
        {R"({"message":42,"code":3})", "rpc error (3)"},
        {"null", "rpc error (0)"},
        {R"("just a string")", "rpc error (0)"},
        {R"({"message":"m"})", "m (0)"},
        {R"({"message":"m","code":1.5})", "m (0)"},
        {R"({"message":"m","code":"12"})", "m (0)"},
        {R"({"message":"m","code":9223372036854775807})", "m (9223372036854775807)"},
        {R"({"message":"m","code":9223372036854775808})", "m (0)"},
        {R"({"message":"m","code":-9223372036854775808})", "m (-9223372036854775808)"},
        {R"({"message":"m","code":-5})", "m (-5)"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.error);
        const std::string body = std::string(R"({"jsonrpc":"2.0","id":1,"error":)") + c.error + "}";
        // The fake answers every request it gets with this same body.
        FakeSuite fake([&](const Request&) { return send(json_reply(body)); });
        Client client = client_for(with_url(editor(), fake.url()), 30);
        const auto result = client.request("tools/list", Json::object());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(c.want, result.error().message);
    }
}

// An error member wins over a result in either order, and a reply with no result reads as a null
// result.
TEST(Session, ErrorIsReadBeforeResultAndMissingResultIsNull) {
    const struct {
        const char* body;
        const char* want; // the result's text, or the error
    } k_cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"result":{"a":1},"error":{"code":1,"message":"x"}})", "x (1)"},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"x"},"result":{"a":1}})", "x (1)"},
        {R"({"jsonrpc":"2.0","id":1})", "null"},
        {R"({"jsonrpc":"2.0","id":1,"result":null})", "null"},
        {R"({"jsonrpc":"2.0","id":1,"result":[1,"two"]})", R"([1,"two"])"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.body);
        FakeSuite fake([&](const Request&) { return send(json_reply(c.body)); });
        Client client = client_for(with_url(editor(), fake.url()), 30);
        const auto result = client.request("tools/list", Json::object());
        EXPECT_EQ(c.want, result ? to_text(*result) : result.error().message);
    }
}
