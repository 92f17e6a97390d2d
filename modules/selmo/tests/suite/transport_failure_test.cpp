// One POST that fails, through a real loopback server: how each kind of failure reads (it
// starts with the URL, or says the reply could not be read), where the time-out cuts, and the
// limit on a reply body, counted after gzip decoding.

#include "selmo_names.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "suite/client.hpp"
#include "transport_fixture.hpp"

using namespace transport;
using namespace std::chrono_literals;

// Every case must fail before any reply is taken. The message must be the URL, a colon and a
// space, and then text of its own; the size check rules out a message that is only that prefix.
// The "nothing listens" case takes its URL from closed_url() instead of the fake, so that fake's
// script never runs.
TEST(TransportFailure, TransportFailuresStartWithTheUrl) {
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
        // The handler captures c by reference, which holds because k_cases outlives every fake
        // built in this loop.
        FakeSuite fake([&](const Request&) { return c.script; });
        const std::string url = c.listening ? fake.url() : closed_url();
        Client client = client_for(suite_at(url), 30);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        EXPECT_TRUE(reply.error().message.starts_with(url + ": ")) << reply.error().message;
        EXPECT_GT(reply.error().message.size(), url.size() + 2);
        // No session was adopted and the exchange failed, so none may be held afterwards.
        EXPECT_FALSE(client.session_id().has_value());
    }
}

TEST(TransportFailure, HeadCutOffBeforeItsEndIsATransportFailure) {
    // libcurl ends such a transfer without an error of its own.
    const char* const k_heads[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nmcp-session-id: half\r\n",
        "HTTP/1.1 500 Internal Server Error\r\n",
        "HTTP/1.1 200",
        // An interim head is no reply.
        "HTTP/1.1 100 Continue\r\n\r\n",
    };
    // None of these heads reaches the blank line that ends a final head. The client must still
    // report each as a URL-prefixed failure, and the session header in the first head must not be
    // kept.
    for (const char* cut : k_heads) {
        SCOPED_TRACE(cut);
        FakeSuite fake([&](const Request&) { return send(cut); });
        Client client = client_for(suite_at(fake.url()), 30);
        const auto reply = client.post(message_with_pad(1));
        EXPECT_FALSE(client.session_id().has_value());
        // A reply taken by mistake is reported with its content type and body, not asserted, so
        // the loop still tries the heads that follow.
        if (reply) {
            ADD_FAILURE() << "taken as a reply: \"" << reply->content_type << "\", \""
                          << reply->body << "\"";
            continue;
        }
        EXPECT_TRUE(reply.error().message.starts_with(fake.url() + ": ")) << reply.error().message;
    }
}

TEST(TransportFailure, UrlWithoutAnHttpSchemeIsATransportFailure) {
    FakeSuite fake([](const Request&) { return send(http_reply(200, "application/json", "{}")); });
    const std::string host_and_port = "127.0.0.1:" + std::to_string(fake.port()) + "/mcp";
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
        EXPECT_TRUE(reply.error().message.starts_with(url + ": ")) << reply.error().message;
        EXPECT_GT(reply.error().message.size(), url.size() + 2);
    }
    // The scheme is refused before any connection is made, so the fake never saw a request.
    EXPECT_TRUE(fake.requests().empty());
}

TEST(TransportFailure, ServerThatNeverAnswersIsCutAtTheTimeout) {
    // The fake accepts the connection and never answers. With a one-second time-out the post must
    // fail with the URL prefix, after at least 0.9 s and before 1 + k_margin s.
    FakeSuite fake([](const Request&) { return Script{.hang = true}; });
    Client client = client_for(suite_at(fake.url()), 1);
    const auto start = Clock::now();
    const auto reply = client.post(message_with_pad(1));
    const double took = seconds_since(start);
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().message.starts_with(fake.url() + ": ")) << reply.error().message;
    // Against what was asked: it waited the second, and was then cut (the rest is the margin a
    // loaded machine needs).
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 1 + k_margin);
}

TEST(TransportFailure, ZeroTimeoutFailsWithoutConnecting) {
    FakeSuite fake([](const Request&) { return send(http_reply(200, "application/json", "{}")); });
    // A time-out of 0 is not read as "no limit". The post fails with a message naming "Timeout",
    // and fake.connections() stays 0.
    Client client = client_for(suite_at(fake.url()), 0);
    const auto reply = client.post(message_with_pad(1));
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().message.starts_with(fake.url() + ": ")) << reply.error().message;
    EXPECT_NE(std::string::npos, reply.error().message.find("Timeout")) << reply.error().message;
    // The request has ended: a connection it made would be counted by now.
    EXPECT_EQ(0, fake.connections());
}

// An error status gives exactly "HTTP <status> from <url>: <body>", with the body trimmed at both
// ends. A body that is cut short, whether by a short send or by a reset, leaves an empty tail and
// is not turned into a read failure. head(503, 50) promises 50 body bytes and only 10 follow.
TEST(TransportFailure, ErrorStatusGivesStatusUrlAndTrimmedBody) {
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
        // "{url}" is 5 characters. For example, "HTTP 404 from {url}: not here" becomes "HTTP 404
        // from " + url + ": not here".
        want.replace(want.find("{url}"), 5, url);
        EXPECT_EQ(want, reply.error().message);
    }
}

// With status 200 a body that cannot be read fails as "read response: " plus a reason, not as a
// URL-prefixed failure. "read response: " is 15 bytes, so the size check requires a reason after
// it.
TEST(TransportFailure, BodyThatCannotBeReadIsAReadFailure) {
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
        // The one-second time-out is what ends the hanging case, and all three cases must end
        // before 1 + k_margin s.
        Client client = client_for(suite_at(fake.url()), 1);
        const auto start = Clock::now();
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        EXPECT_TRUE(reply.error().message.starts_with("read response: ")) << reply.error().message;
        EXPECT_GT(reply.error().message.size(), 15u);
        EXPECT_LT(seconds_since(start), 1 + k_margin);
    }
}

TEST(TransportFailure, BodyIsLimitedToTenMebibytes) {
    const std::string open = R"({"jsonrpc":"2.0","id":1,"result":{"pad":")";
    const std::string close = R"("}})";
    // The pad is sized so that open, pad and close together make exactly k_max_body bytes. The
    // assert pins that at 10 × 1024 × 1024 = 10,485,760.
    const std::string at_limit =
        open + std::string(k_max_body - open.size() - close.size(), 'x') + close;
    ASSERT_EQ(10'485'760u, at_limit.size());
    {
        // Each block has its own scope, so the first fake is gone before the second starts.
        FakeSuite fake(
            [&](const Request&) { return send(http_reply(200, "application/json", at_limit)); });
        // A longer time-out leaves room to move 10 MiB over loopback.
        Client client = client_for(suite_at(fake.url()), 60);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_TRUE(reply.has_value()) << reply.error().message;
        EXPECT_EQ(at_limit.size(), reply->body.size());
    }
    {
        // One byte past the limit must fail with this exact message, not with a truncated body.
        const std::string over = at_limit + " ";
        FakeSuite fake(
            [&](const Request&) { return send(http_reply(200, "application/json", over)); });
        Client client = client_for(suite_at(fake.url()), 60);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ("read response: Maximum file size exceeded", reply.error().message);
    }
}

TEST(TransportFailure, GzipBodyIsDecodedAndItsSizeCountedAfterDecoding) {
    {
        FakeSuite fake([](const Request&) {
            // The Content-Encoding: gzip header makes the client inflate the body, and the caller
            // sees k_answer as plain text.
            return send(
                http_reply(200, "application/json", gzip(k_answer), {"Content-Encoding: gzip"}));
        });
        Client client = client_for(suite_at(fake.url()), 30);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_TRUE(reply.has_value()) << reply.error().message;
        EXPECT_EQ(k_answer, reply->body);
    }
    {
        // About 11 KiB on the wire, 11 MiB once inflated.
        const std::string bomb = gzip(std::string(11 * 1024 * 1024, ' '));
        // The compressed form stays under 100,000 bytes, far below the limit. The failure below
        // can therefore only come from counting the inflated 11 MiB.
        ASSERT_LT(bomb.size(), 100'000u);
        FakeSuite fake([&](const Request&) {
            return send(http_reply(200, "application/json", bomb, {"Content-Encoding: gzip"}));
        });
        Client client = client_for(suite_at(fake.url()), 60);
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ("read response: Maximum file size exceeded", reply.error().message);
    }
}
