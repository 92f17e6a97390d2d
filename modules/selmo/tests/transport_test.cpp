// One POST and its reply, through a real loopback server: what goes on the wire, how each kind
// of failure reads, and what the client keeps of the session header.

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "fake_suite.hpp"
#include "suite/client.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts from the editor() suite and replaces only its URL, so every other setting stays the
// editor's.
Suite suite_at(std::string url) {
    Suite suite = editor();
    suite.url = std::move(url);
    return suite;
}

// Builds a tools/call request with id 7 whose one argument, "pad", holds pad copies of 'p'. For
// example, pad 10 gives a ten-letter string, so a test picks the body size. The header test
// expects the serialized body to spell the members in the order they are set here.
Json message_with_pad(std::size_t pad) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = 7;
    message["method"] = "tools/call";
    message["params"] = Json{{"name", "x"}, {"arguments", Json{{"pad", std::string(pad, 'p')}}}};
    return message;
}

// The reply head alone; the caller adds the body (or less of it than announced).
std::string head(int status, std::size_t length, const std::vector<std::string>& extra = {}) {
    // The reason phrase is always the fixed word "Status". Error messages are expected to carry
    // the status number only, as in "HTTP 404 from …".
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const auto& line : extra) {
        out += line + "\r\n";
    }
    // Content-Length always comes after any extra lines, followed by the blank line that ends the
    // head. The length is written as given, so a caller can announce more than it sends: head(503,
    // 50) followed by ten bytes leaves forty bytes missing.
    return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Uses the steady clock, so a change to the system time cannot shrink or stretch the measured
// span.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A minimal successful JSON-RPC result that tests compare byte for byte with the body the client
// hands back.
const std::string k_answer = R"({"jsonrpc":"2.0","id":1,"result":{"ok":true}})";

} // namespace

// Checks the whole request head, line by line and in order, for a small, a mid-sized and a large
// body.
TEST(Transport, SendsExactlyTheseHeadersInOrder) {
    const struct {
        const char* name;
        std::size_t pad;
        bool studio;
        bool session;
        std::string query;
    } k_cases[] = {
        {"small, editor, no session", 10, false, false, ""},
        {"4 KiB, studio, session held", 4096, true, true, "?v=1&w=2"},
        // Past the size at which libcurl would otherwise add "Expect: 100-continue".
        {"1.5 MiB, studio, no session", 1'500'000, true, false, ""},
    };
    // Each case gets its own fake server, so requests() holds only that case's single exchange.
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite fake(
            [](const Request&) { return send(http_reply(200, "application/json", "{}")); });
        Suite suite = c.studio ? studio() : editor();
        // Any query on the configured URL must reach the request line unchanged, right after
        // "/mcp".
        suite.url = fake.url() + c.query;
        Client client = client_for(suite, 30);
        if (c.session) {
            // Setting the session by hand makes the client send it without an earlier reply having
            // set it.
            client.session_id = "s-42";
        }
        const Json message = message_with_pad(c.pad);
        ASSERT_TRUE(client.post(message).has_value());

        const auto requests = fake.requests();
        ASSERT_EQ(1u, requests.size());
        const Request& got = requests[0];
        EXPECT_EQ("POST /mcp" + c.query + " HTTP/1.1", got.request_line);
        const std::string body =
            R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"x","arguments":{"pad":")" +
            std::string(c.pad, 'p') + R"("}}})";
        EXPECT_EQ(body, got.body);

        // The expected order is Host, User-Agent, Content-Type and Accept, then the optional
        // session and studio lines, then a lower-case accept-encoding, and Content-Length last.
        // Because the list is compared exactly, no Expect line may appear, not even for the 1.5 MB
        // case.
        std::vector<std::string> want = {
            "Host: 127.0.0.1:" + std::to_string(fake.port()),
            "User-Agent: *",
            "Content-Type: application/json",
            "Accept: application/json, text/event-stream",
        };
        if (c.session) {
            want.push_back("Mcp-Session-Id: s-42");
        }
        if (c.studio) {
            want.push_back("X-Selmo-Studio: 1");
        }
        want.push_back("accept-encoding: gzip");
        want.push_back("Content-Length: " + std::to_string(body.size()));

        // The User-Agent value may vary, so any non-empty value is replaced by "*". A bare
        // "User-Agent: " line is left as it is and makes the comparison fail.
        std::vector<std::string> seen = got.head;
        for (auto& line : seen) {
            if (line.starts_with("User-Agent: ") && line.size() > 12) {
                line = "User-Agent: *";
            }
        }
        EXPECT_EQ(want, seen);
    }
}

TEST(Transport, EveryExchangeOpensItsOwnConnection) {
    // The server keeps each connection open after its reply: a client that tried to reuse one
    // would wait for an answer that never comes.
    const Handler app = McpApp{}.handler();
    // Each reply comes from the MCP app with "Connection: close" removed and the connection left
    // hanging, so the server never ends a connection itself.
    FakeSuite fake([&](const Request& request) {
        Script script = app(request);
        std::string& bytes = script.steps.front().bytes;
        // 19 is the length of "Connection: close\r\n". If the app's reply lacked that line, find
        // would return npos and erase would throw std::out_of_range.
        bytes.erase(bytes.find("Connection: close\r\n"), 19);
        script.hang = true;
        return script;
    });
    Client client = client_for(suite_at(fake.url()), 30);
    // These two calls reach the server as four requests in all.
    ASSERT_TRUE(client.call("t", Json::object()).has_value());
    ASSERT_TRUE(client.call("t", Json::object()).has_value());

    std::vector<int> connections;
    for (const auto& request : fake.requests()) {
        connections.push_back(request.connection);
    }
    // Each of the four requests must arrive on a new connection, numbered 1 to 4 in order.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), connections);
}

// Every proxy variable points at a port where nothing listens, and both no_proxy spellings are
// unset, so no exemption applies. A client that honoured these variables would fail to post.
TEST(Transport, IgnoresProxyVariables) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
    const ScopedEnv k_env[] = {
        {"http_proxy", proxy}, {"HTTP_PROXY", proxy},      {"ALL_PROXY", proxy},
        {"all_proxy", proxy},  {"no_proxy", std::nullopt}, {"NO_PROXY", std::nullopt},
    };
    FakeSuite fake([](const Request&) { return send(http_reply(200, "application/json", "{}")); });
    Client client = client_for(suite_at(fake.url()), 30);
    const auto reply = client.post(message_with_pad(1));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    ASSERT_EQ(1u, fake.requests().size());
    // The request line must stay in origin form ("/mcp"), not the absolute URL used when talking
    // to a proxy.
    EXPECT_EQ("POST /mcp HTTP/1.1", fake.requests()[0].request_line);
}

TEST(Transport, TransportFailuresStartWithTheUrl) {
    const struct {
        const char* name;
        bool listening;
        Script script;
    } k_cases[] = {
        {"nothing listens", false, {}},
        {"closed without a reply", true, Script{}},
        {"reset without a reply", true, Script{.reset = true}},
        {"not an HTTP reply", true, send("garbage\r\n\r\n")},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The lambda captures the case by reference and returns a copy of its script for each
        // request.
        FakeSuite fake([&](const Request&) { return c.script; });
        // In the "nothing listens" case the fake is still built but never used; the client aims at
        // closed_url() instead.
        const std::string url = c.listening ? fake.url() : closed_url();
        Client client = client_for(suite_at(url), 30);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        EXPECT_TRUE(reply.error().starts_with(url + ": ")) << reply.error();
        // Beyond the "URL: " prefix, the message must carry some detail of its own.
        EXPECT_GT(reply.error().size(), url.size() + 2);
        // No failed exchange may leave a session behind.
        EXPECT_FALSE(client.session_id.has_value());
    }
}

TEST(Transport, HeadCutOffBeforeItsEndIsATransportFailure) {
    // libcurl ends such a transfer without an error of its own.
    const char* const k_heads[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nmcp-session-id: half\r\n",
        "HTTP/1.1 500 Internal Server Error\r\n",
        "HTTP/1.1 200",
        // An interim head is no reply.
        "HTTP/1.1 100 Continue\r\n\r\n",
    };
    for (const char* cut : k_heads) {
        SCOPED_TRACE(cut);
        FakeSuite fake([&](const Request&) { return send(cut); });
        Client client = client_for(suite_at(fake.url()), 30);
        const auto reply = client.post(message_with_pad(1));
        // A cut head must not leave its session line behind, as "half" would in the first case.
        EXPECT_FALSE(client.session_id.has_value());
        // If the client wrongly accepts a cut head, the test records what it took and moves on,
        // rather than calling error() on a value.
        if (reply) {
            ADD_FAILURE() << "taken as a reply: \"" << reply->content_type << "\", \""
                          << reply->body << "\"";
            continue;
        }
        EXPECT_TRUE(reply.error().starts_with(fake.url() + ": ")) << reply.error();
    }
}

TEST(Transport, RedirectionsAreFollowedUpToFive) {
    // A redirection within the same origin: the same scheme, host and port.
    const std::string moved = "HTTP/1.1 307 Moved\r\nLocation: /final\r\n"
                              "mcp-session-id: from-the-redirect\r\nContent-Length: 0\r\n\r\n";
    // Every request except one to /final gets the 307. So the first POST to /mcp is moved, and the
    // second goes to /final.
    FakeSuite fake([&](const Request& request) {
        return send(request.request_line.starts_with("POST /final ")
                        ? http_reply(200, "application/json", k_answer)
                        : moved);
    });
    Client client = client_for(suite_at(fake.url()), 30);
    const auto reply = client.post(message_with_pad(1));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(k_answer, reply->body);
    ASSERT_EQ(2u, fake.requests().size());
    EXPECT_EQ("POST /final HTTP/1.1", fake.requests()[1].request_line);
    // The followed request repeats the POST with the same body, as a 307 requires.
    EXPECT_EQ(to_text(message_with_pad(1)), fake.requests()[1].body);
    // Only the final reply's head counts.
    EXPECT_FALSE(client.session_id.has_value());

    // This Location points back to /mcp, so the client is redirected forever. It stops after five
    // redirects: six requests, the first plus five followed.
    const std::string again = "HTTP/1.1 307 Moved\r\nLocation: /mcp\r\nContent-Length: 0\r\n\r\n";
    FakeSuite loop([&](const Request&) { return send(again); });
    Client looping = client_for(suite_at(loop.url()), 30);
    const auto failed = looping.post(message_with_pad(1));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with(loop.url() + ": ")) << failed.error();
    EXPECT_EQ(6u, loop.requests().size());
}

TEST(Transport, RedirectionsToAnotherOriginAreRefused) {
    FakeSuite elsewhere(
        [](const Request&) { return send(http_reply(200, "application/json", k_answer)); });
    // The other server's port, used below to build URLs that differ from the client's URL only in
    // host or scheme but still lead to that server.
    const std::string port = std::to_string(elsewhere.port());
    const struct {
        const char* name;
        std::string location;
        int status;
    } k_cases[] = {
        {"another port", elsewhere.url(), 307},
        {"another port, 308", elsewhere.url(), 308},
        {"another port, 302", elsewhere.url() + "?x=1", 302},
        {"another host on this machine", "http://localhost:" + port + "/mcp", 307},
        {"another scheme", "https://127.0.0.1:" + port + "/mcp", 307},
        {"another machine", "http://10.255.255.1/mcp", 307},
        {"a relative URL naming another host", "//10.255.255.1:80/mcp", 307},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite fake([&](const Request&) {
            return send("HTTP/1.1 " + std::to_string(c.status) + " Moved\r\nLocation: " +
                        c.location + "\r\nContent-Length: 0\r\n\r\n");
        });
        Client client = client_for(suite_at(fake.url()), 30);
        client.session_id = "s-1";
        const auto start = Clock::now();
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        const std::string where = c.location.starts_with("//") ? "http:" + c.location : c.location;
        EXPECT_EQ(fake.url() + ": Redirect to another origin refused: " + where, reply.error());
        // The time bound shows the refusal does not wait on a connection to the other address.
        EXPECT_LT(seconds_since(start), 20);
        // Only the first POST reaches the fake: the refused Location is never requested.
        EXPECT_EQ(1u, fake.requests().size());
    }
    // The other server gets no connection in any case, not even from the localhost or https URLs
    // that name its port.
    EXPECT_EQ(0, elsewhere.connections());
}

TEST(Transport, UrlWithoutAnHttpSchemeIsATransportFailure) {
    FakeSuite fake([](const Request&) { return send(http_reply(200, "application/json", "{}")); });
    const std::string host_and_port = "127.0.0.1:" + std::to_string(fake.port()) + "/mcp";
    // One URL has a scheme that is not HTTP, and two have no scheme at all.
    const std::string k_urls[] = {
        "ftp://" + host_and_port,
        // libcurl would guess http:// for these.
        host_and_port,
        "localhost:" + std::to_string(fake.port()) + "/mcp",
    };
    for (const auto& url : k_urls) {
        SCOPED_TRACE(url);
        Client client = client_for(suite_at(url), 30);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        EXPECT_TRUE(reply.error().starts_with(url + ": ")) << reply.error();
        EXPECT_GT(reply.error().size(), url.size() + 2);
    }
    // None of the URLs may reach the server, even though two of them name its port.
    EXPECT_TRUE(fake.requests().empty());
}

TEST(Transport, ServerThatNeverAnswersIsCutAtTheTimeout) {
    FakeSuite fake([](const Request&) { return Script{.hang = true}; });
    // A one-second timeout keeps this test short; the bounds below are measured against that
    // second.
    Client client = client_for(suite_at(fake.url()), 1);
    const auto start = Clock::now();
    const auto reply = client.post(message_with_pad(1));
    const double took = seconds_since(start);
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().starts_with(fake.url() + ": ")) << reply.error();
    // Against what was asked: it waited the second, and was then cut (the rest is the margin a
    // loaded machine needs).
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 1 + 10);
}

TEST(Transport, ZeroTimeoutFailsWithoutConnecting) {
    FakeSuite fake([](const Request&) { return send(http_reply(200, "application/json", "{}")); });
    // With a timeout of 0, the client must fail with a "Timeout" message and never connect.
    Client client = client_for(suite_at(fake.url()), 0);
    const auto reply = client.post(message_with_pad(1));
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().starts_with(fake.url() + ": ")) << reply.error();
    EXPECT_NE(std::string::npos, reply.error().find("Timeout")) << reply.error();
    // The pause gives a late connection time to show up before the count is taken.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(0, fake.connections());
}

// Error statuses read "HTTP <status> from <url>: <body>", with the body trimmed. For example, "
// \n\tnot here\r\n " becomes "not here". A body cut short, or cut by a reset, gives empty text
// after the colon rather than a read failure.
TEST(Transport, ErrorStatusGivesStatusUrlAndTrimmedBody) {
    const struct {
        const char* name;
        Script script;
        std::string want_tail;
    } k_cases[] = {
        {"404 with padded text", send(http_reply(404, "text/plain", " \n\tnot here\r\n ")),
         "404 from {url}: not here"},
        {"500 with empty body", send(http_reply(500, "", "")), "500 from {url}: "},
        {"503 whose body is cut short", send(head(503, 50) + "0123456789"), "503 from {url}: "},
        {"502 cut mid-body by a reset",
         Script{.steps = {{head(502, 50) + "0123456789"}, {"", 200ms}}, .reset = true},
         "502 from {url}: "},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite fake([&](const Request&) { return c.script; });
        // The message names the URL exactly as configured, query and all.
        const std::string url = fake.url() + "?q=1";
        Client client = client_for(suite_at(url), 30);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        std::string want = "HTTP " + c.want_tail;
        // Replaces the five-character "{url}" placeholder with the URL as configured.
        want.replace(want.find("{url}"), 5, url);
        EXPECT_EQ(want, reply.error());
    }
}

// A 200 whose body cannot be read fails with "read response: " instead of the URL.
TEST(Transport, BodyThatCannotBeReadIsAReadFailure) {
    const struct {
        const char* name;
        Script script;
    } k_cases[] = {
        {"shorter than its Content-Length", send(head(200, 100) + R"({"jsonrpc":)")},
        {"reset mid-body",
         Script{.steps = {{head(200, 100) + R"({"jsonrpc":)"}, {"", 200ms}}, .reset = true}},
        {"time-out mid-body", Script{.steps = {{head(200, 100) + R"({"jsonrpc":)"}}, .hang = true}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite fake([&](const Request&) { return c.script; });
        // The one-second timeout ends the hanging case quickly; the other two cases must fail well
        // before the ten-second margin.
        Client client = client_for(suite_at(fake.url()), 1);
        const auto start = Clock::now();
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        EXPECT_TRUE(reply.error().starts_with("read response: ")) << reply.error();
        // "read response: " is 15 characters long, so this demands at least one character of
        // detail after it.
        EXPECT_GT(reply.error().size(), 15u);
        EXPECT_LT(seconds_since(start), 1 + 10);
    }
}

TEST(Transport, BodyIsLimitedToTenMebibytes) {
    const std::string open = R"({"jsonrpc":"2.0","id":1,"result":{"pad":")";
    const std::string close = R"("}})";
    // The padding is the limit minus the JSON around it, so the body is exactly k_max_body bytes.
    // The assertion pins that at 10 MiB, 10 × 1024 × 1024.
    const std::string at_limit =
        open + std::string(k_max_body - open.size() - close.size(), 'x') + close;
    ASSERT_EQ(10'485'760u, at_limit.size());
    {
        FakeSuite fake(
            [&](const Request&) { return send(http_reply(200, "application/json", at_limit)); });
        Client client = client_for(suite_at(fake.url()), 60);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(at_limit.size(), reply->body.size());
    }
    {
        // One byte over the limit must be refused with libcurl's size-exceeded message.
        const std::string over = at_limit + " ";
        FakeSuite fake(
            [&](const Request&) { return send(http_reply(200, "application/json", over)); });
        Client client = client_for(suite_at(fake.url()), 60);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ("read response: Maximum file size exceeded", reply.error());
    }
}

TEST(Transport, GzipBodyIsDecodedAndItsSizeCountedAfterDecoding) {
    {
        FakeSuite fake([](const Request&) {
            return send(
                http_reply(200, "application/json", gzip(k_answer), {"Content-Encoding: gzip"}));
        });
        Client client = client_for(suite_at(fake.url()), 30);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(k_answer, reply->body);
    }
    {
        // About 11 KiB on the wire, 11 MiB once inflated.
        const std::string bomb = gzip(std::string(11 * 1024 * 1024, ' '));
        // The compressed form stays small, so the limit is reached by the inflated size alone, not
        // by the bytes on the wire.
        ASSERT_LT(bomb.size(), 100'000u);
        FakeSuite fake([&](const Request&) {
            return send(http_reply(200, "application/json", bomb, {"Content-Encoding: gzip"}));
        });
        Client client = client_for(suite_at(fake.url()), 60);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ("read response: Maximum file size exceeded", reply.error());
    }
}

// The Content-Type header defaults to "application/json" when absent. Its value is trimmed, the
// header name is matched in any case, and when the header appears twice the first one wins.
TEST(Transport, ReplyHeadGivesContentType) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string want;
    } k_cases[] = {
        {"none", {}, "application/json"},
        {"trimmed",
         {"content-type:   application/json; charset=utf-8  "},
         "application/json; charset=utf-8"},
        {"first of two",
         {"CONTENT-TYPE: text/plain", "Content-Type: application/json"},
         "text/plain"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Every reply announces two bytes and sends "{}", so only the head differs between cases.
        FakeSuite fake([&](const Request&) { return send(head(200, 2, c.lines) + "{}"); });
        Client client = client_for(suite_at(fake.url()), 30);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(c.want, reply->content_type);
        EXPECT_EQ("{}", reply->body);
    }
}

// One client runs through all the steps, so each step starts with the session left by the one
// before.
TEST(Transport, SessionHeaderFollowsSuccessfulReplies) {
    const struct {
        const char* name;
        std::string reply;
        bool ok;
        const char* want_session; // held after this exchange
    } k_steps[] = {
        {"upper-case name, value trimmed", head(200, 2, {"MCP-SESSION-ID: \t first  "}) + "{}",
         true, "first"},
        {"no header keeps it", head(200, 2) + "{}", true, "first"},
        {"error status is not looked at", head(404, 0, {"mcp-session-id: nope"}), false, "first"},
        {"the first of two replaces it",
         head(200, 2, {"mcp-session-id: second", "Mcp-Session-Id: third"}) + "{}", true, "second"},
        {"captured although the body fails", head(200, 100, {"Mcp-Session-Id: fourth"}) + "{",
         false, "fourth"},
        {"sent back on the next request", head(200, 2) + "{}", true, "fourth"},
        {"a blank value replaces it", head(200, 2, {"Mcp-Session-Id:   "}) + "{}", true, ""},
        {"and is sent back empty", head(200, 2) + "{}", true, ""},
    };
    std::atomic<std::size_t> next{0};
    // Each request takes the reply of the next step, in order. The counter is shared by the
    // handler and the steps.
    FakeSuite fake([&](const Request&) { return send(k_steps[next++].reply); });
    Client client = client_for(suite_at(fake.url()), 30);
    for (const auto& step : k_steps) {
        SCOPED_TRACE(step.name);
        const auto reply = client.post(message_with_pad(1));
        EXPECT_EQ(step.ok, reply.has_value());
        // From the first step on, a session is always held, even after a failed step.
        ASSERT_TRUE(client.session_id.has_value());
        EXPECT_EQ(step.want_session, *client.session_id);
    }
    std::vector<std::string> sent;
    for (const auto& request : fake.requests()) {
        sent.push_back(request.header("mcp-session-id"));
    }
    // The first request has no session header yet. Each later request carries what the step before
    // it left: "nope" from the 404 is never sent, and "fourth", captured from a reply whose body
    // failed, is.
    EXPECT_EQ(
        (std::vector<std::string>{"", "first", "first", "first", "second", "fourth", "fourth", ""}),
        sent);
    const auto requests = fake.requests();
    // The last request must carry the header exactly once with an empty value, which tells a blank
    // session apart from none at all.
    EXPECT_EQ(1, std::ranges::count_if(requests.back().head, [](const std::string& line) {
                  return line == "Mcp-Session-Id:" || line == "Mcp-Session-Id: ";
              }));
}

TEST(Transport, SessionIsNotTakenFromAFirstErrorReply) {
    // Every reply is a 401 with a session header.
    FakeSuite fake([](const Request&) { return send(head(401, 0, {"mcp-session-id: nope"})); });
    Client client = client_for(suite_at(fake.url()), 30);
    EXPECT_FALSE(client.post(message_with_pad(1)).has_value());
    // After an error reply on the first exchange, the session stays unset, not merely unchanged.
    EXPECT_FALSE(client.session_id.has_value());
}

TEST(Transport, InvalidUtf8BecomesReplacementCharacters) {
    // \xff and \xfe are one bad byte each; \xe2\x82 and \xf0\x9f\x98 are cut-short sequences.
    const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"t\":\"a\xff\xfe"
                             "b\xe2\x82"
                             "c\xf0\x9f\x98\"}}";
    // The same body is tried as plain JSON and as an event-stream "data:" event.
    for (const std::string type : {"application/json", "text/event-stream"}) {
        SCOPED_TRACE(type);
        const std::string payload = type == "application/json" ? body : "data: " + body + "\n\n";
        // The fake answers every request with the same payload, so whatever request() sends, it
        // reads this body.
        FakeSuite fake([&](const Request&) { return send(http_reply(200, type, payload)); });
        Client client = client_for(suite_at(fake.url()), 30);
        client.initialized = true;
        const auto result = client.request("tools/list", Json::object());
        ASSERT_TRUE(result.has_value()) << result.error();
        // Each bad byte and each cut sequence becomes one U+FFFD. That gives a, then two for
        // \xff\xfe, then b, then one for \xe2\x82, then c, then one for \xf0\x9f\x98.
        EXPECT_EQ("a\uFFFD\uFFFDb\uFFFDc\uFFFD", (*result)["t"].get<std::string>());
    }
}
