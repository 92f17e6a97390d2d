// One POST and its reply, through a real loopback server: what goes on the wire (the headers in
// their order, a connection of its own, no proxy) and how the reply head and body are read.

#include "selmo_names.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "suite/client.hpp"
#include "transport_fixture.hpp"

using namespace transport;

// The request head must be exactly these lines, in this order, with nothing added. The want list
// has no Expect line, so the 1.5 MiB case checks that none is sent.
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
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeSuite fake(
            [](const Request&) { return send(http_reply(200, "application/json", "{}")); });
        Suite suite = c.studio ? studio() : editor();
        suite.url = fake.url() + c.query;
        Client client = client_for(suite, 30);
        if (c.session) {
            client.adopt_session("s-42");
        }
        const Json message = message_with_pad(c.pad);
        ASSERT_TRUE(client.post(message).has_value());

        const auto requests = fake.requests();
        ASSERT_EQ(1u, requests.size());
        const Request& got = requests[0];
        EXPECT_EQ("POST /mcp" + c.query + " HTTP/1.1", got.request_line);
        // The message must go out as compact JSON, with its keys in this order and no whitespace.
        const std::string body =
            R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"x","arguments":{"pad":")" +
            std::string(c.pad, 'p') + R"("}}})";
        EXPECT_EQ(body, got.body);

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
        // This line is lower-case as sent. It comes after the suite's own headers and before
        // Content-Length.
        want.push_back("accept-encoding: gzip");
        want.push_back("Content-Length: " + std::to_string(body.size()));

        std::vector<std::string> seen = got.head;
        for (auto& line : seen) {
            // "User-Agent: " is 12 bytes, so any non-empty value is masked to "*". An empty value
            // is left as it is and fails the comparison.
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
    FakeSuite fake([&](const Request& request) {
        Script script = app(request);
        // The Connection: close line (19 bytes) is cut out, and hang keeps the socket open after
        // the reply.
        std::string& bytes = script.steps.front().bytes;
        bytes.erase(bytes.find("Connection: close\r\n"), 19);
        script.hang = true;
        return script;
    });
    Client client = client_for(suite_at(fake.url()), 30);
    ASSERT_TRUE(client.call("t", Json::object()).has_value());
    ASSERT_TRUE(client.call("t", Json::object()).has_value());

    // Each request on a connection of its own, in order; the standalone stream each call opens
    // beside it has one of its own as well.
    std::vector<int> connections;
    // distinct gathers the connection of every request, GETs included. Its size equals the request
    // count only if no two requests shared a connection.
    std::set<int> distinct;
    for (const auto& request : fake.requests()) {
        distinct.insert(request.connection);
        if (!request.request_line.starts_with("GET ")) {
            connections.push_back(request.connection);
        }
    }
    // The two calls make four non-GET requests. Their connection numbers must rise in the order
    // the requests arrived.
    EXPECT_EQ(4u, connections.size());
    EXPECT_TRUE(std::ranges::is_sorted(connections));
    EXPECT_EQ(fake.requests().size(), distinct.size());
}

TEST(Transport, IgnoresProxyVariables) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
    // Every proxy variable points at a closed port, and the no_proxy variables are unset. A client
    // that used a proxy would fail instead of reaching the fake.
    const ScopedEnv k_env[] = {
        {"http_proxy", proxy}, {"HTTP_PROXY", proxy},      {"ALL_PROXY", proxy},
        {"all_proxy", proxy},  {"no_proxy", std::nullopt}, {"NO_PROXY", std::nullopt},
    };
    FakeSuite fake([](const Request&) { return send(http_reply(200, "application/json", "{}")); });
    Client client = client_for(suite_at(fake.url()), 30);
    const auto reply = client.post(message_with_pad(1));
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    ASSERT_EQ(1u, fake.requests().size());
    // The request arrives at the fake directly, in origin form.
    EXPECT_EQ("POST /mcp HTTP/1.1", fake.requests()[0].request_line);
}

// Cases: with no Content-Type the client reports application/json; a value is trimmed at both
// ends; when two headers are present, the first wins regardless of case.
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
        FakeSuite fake([&](const Request&) { return send(head(200, 2, c.lines) + "{}"); });
        Client client = client_for(suite_at(fake.url()), 30);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_TRUE(reply.has_value()) << reply.error().message;
        EXPECT_EQ(c.want, reply->content_type);
        EXPECT_EQ("{}", reply->body);
    }
}

TEST(Transport, InvalidUtf8BecomesReplacementCharacters) {
    // \xff and \xfe are one bad byte each; \xe2\x82 and \xf0\x9f\x98 are cut-short sequences.
    const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"t\":\"a\xff\xfe"
                             "b\xe2\x82"
                             "c\xf0\x9f\x98\"}}";
    // Each bad byte and each cut-short sequence becomes one U+FFFD: "a\xff\xfe" gives a and two,
    // "b\xe2\x82" gives b and one, "c\xf0\x9f\x98" gives c and one. The same holds for a JSON body
    // and for an event stream.
    for (const std::string type : {"application/json", "text/event-stream"}) {
        SCOPED_TRACE(type);
        // The event stream carries the body as a single data: event, ended by a blank line.
        const std::string payload = type == "application/json" ? body : "data: " + body + "\n\n";
        FakeSuite fake([&](const Request&) { return send(http_reply(200, type, payload)); });
        Client client = client_for(suite_at(fake.url()), 30);
        const auto result = client.request("tools/list", Json::object());
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ("a\uFFFD\uFFFDb\uFFFDc\uFFFD", (*result)["t"].get<std::string>());
    }
}
