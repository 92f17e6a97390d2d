// What the client follows and keeps of a reply head, through a real loopback server: the
// redirections it follows within the same origin and the ones it refuses, and the session header
// it holds and sends back.

#include "selmo_names.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "suite/client.hpp"
#include "suite/transfer.hpp"
#include "transport_fixture.hpp"

using namespace transport;

TEST(TransportRedirectSession, RedirectionsAreFollowedUpToFive) {
    // A redirection within the same origin: the same scheme, host and port.
    const std::string moved = "HTTP/1.1 307 Moved\r\nLocation: /final\r\n"
                              "mcp-session-id: from-the-redirect\r\nContent-Length: 0\r\n\r\n";
    // Every POST that does not go to /final is answered with a 307 to /final. That 307 also
    // carries a session header, which must not be kept.
    FakeSuite fake([&](const Request& request) {
        return send(request.request_line.starts_with("POST /final ")
                        ? http_reply(200, "application/json", k_answer)
                        : moved);
    });
    Client client = client_for(suite_at(fake.url()), 30);
    const auto reply = client.post(message_with_pad(1));
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(k_answer, reply->body);
    ASSERT_EQ(2u, fake.requests().size());
    EXPECT_EQ("POST /final HTTP/1.1", fake.requests()[1].request_line);
    // The followed request is still a POST and carries the same body.
    EXPECT_EQ(to_text(message_with_pad(1)), fake.requests()[1].body);
    // Only the final reply's head counts.
    EXPECT_FALSE(client.session_id().has_value());

    const std::string again = "HTTP/1.1 307 Moved\r\nLocation: /mcp\r\nContent-Length: 0\r\n\r\n";
    // This redirect points back at /mcp, the path it came from, so it never ends. Six requests
    // means the first plus five follows, after which the post fails with the URL prefix.
    FakeSuite loop([&](const Request&) { return send(again); });
    Client looping = client_for(suite_at(loop.url()), 30);
    const auto failed = looping.post(message_with_pad(1));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message.starts_with(loop.url() + ": ")) << failed.error().message;
    EXPECT_EQ(6u, loop.requests().size());
}

// Each case redirects to a different origin. The refusal must be immediate, well before the
// 60-second time-out, and the client sends exactly one request. The server elsewhere is never
// contacted.
TEST(TransportRedirectSession, RedirectionsToAnotherOriginAreRefused) {
    FakeSuite elsewhere(
        [](const Request&) { return send(http_reply(200, "application/json", k_answer)); });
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
            return send("HTTP/1.1 " + std::to_string(c.status) +
                        " Moved\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n");
        });
        Client client = client_for(suite_at(fake.url()), 60);
        // A session is held while the redirect is refused.
        client.adopt_session("s-1");
        const auto start = Clock::now();
        const auto reply = client.post(message_with_pad(1));
        ASSERT_FALSE(reply.has_value());
        const std::string where = c.location.starts_with("//") ? "http:" + c.location : c.location;
        EXPECT_EQ(fake.url() + ": Redirect to another origin refused: " + where,
                  reply.error().message);
        EXPECT_LT(seconds_since(start), well_before(60));
        EXPECT_EQ(1u, fake.requests().size());
    }
    EXPECT_EQ(0, elsewhere.connections());
}

// Beneath the reading of the head: whatever made libcurl follow a redirection, the connection it
// opens for it is checked against the request's origin on libcurl's own URL, and refused before
// anything is sent when it leaves it.
TEST(TransportRedirectSession, NoConnectionLeavesTheOriginWhateverMadeLibcurlFollow) {
    FakeSuite elsewhere(
        [](const Request&) { return send(http_reply(200, "application/json", k_answer)); });
    FakeSuite other_address(
        [](const Request&) { return send(http_reply(200, "application/json", k_answer)); },
        "127.0.0.2");
    const struct {
        const char* name;
        std::string location; // relative to the application, or absolute
        bool refused;
    } k_cases[] = {
        {"the same origin", "/final", false},
        {"another port", elsewhere.url(), true},
        {"another loopback address", other_address.url(), true},
        {"another scheme", "https://127.0.0.1:1/mcp", true},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The case is skipped when other_address's URL carries port 0.
        if (c.location.starts_with("http://127.0.0.2:0")) {
            continue; // macOS configures 127.0.0.1 alone
        }
        FakeSuite fake([&](const Request& request) {
            return send(request.request_line.starts_with("POST /final ")
                            ? http_reply(200, "application/json", k_answer)
                            : "HTTP/1.1 307 Moved\r\nLocation: " + c.location +
                                  "\r\nContent-Length: 0\r\n\r\n");
        });
        const std::string url = fake.url();
        // The Transfer is built and run directly here, without Client, so that Client's reading of
        // the reply head cannot be the thing that refuses the redirect.
        Transfer transfer(HttpRequest{.method = HttpMethod::post,
                                      .url = url,
                                      .headers = {},
                                      .session_id = std::nullopt,
                                      .last_event_id = std::nullopt,
                                      .body = "{}",
                                      .deadline = Clock::now() + std::chrono::minutes(1)});
        CURL* h = transfer.handle();
        ASSERT_NE(nullptr, h);
        // The head goes unread: only the check of each connection stands in libcurl's way.
        curl_easy_setopt(
            h, CURLOPT_HEADERFUNCTION,
            +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
        const CURLcode code = curl_easy_perform(h);
        const auto reply = transfer.finish(code, 60);
        if (c.refused) {
            // A refused origin shows up as libcurl's CURLE_COULDNT_CONNECT. finish() turns it into
            // refused_redirect and quotes the location as it was sent.
            EXPECT_EQ(CURLE_COULDNT_CONNECT, code);
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(url + ": Redirect to another origin refused: " + c.location,
                      reply.error().message);
            EXPECT_EQ(Failure::Kind::refused_redirect, reply.error().kind);
            EXPECT_EQ(1u, fake.requests().size());
        } else {
            EXPECT_EQ(CURLE_OK, code);
            // The same-origin case completes normally: the first request plus the followed one to
            // /final.
            EXPECT_EQ(2u, fake.requests().size());
        }
    }
    EXPECT_EQ(0, elsewhere.connections());
    EXPECT_EQ(0, other_address.connections());
}

// The steps run in order on one client, and after each step the held session must equal
// want_session. Trace: the header is trimmed to "first"; a reply without the header keeps it; a
// 404 is not read; of two headers the first, "second", wins; a 200 whose body fails still sets
// "fourth"; a blank value sets "".
TEST(TransportRedirectSession, SessionHeaderFollowsSuccessfulReplies) {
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
    // Each request takes the next step by index, so the requests must arrive in the order of
    // k_steps.
    FakeSuite fake([&](const Request&) { return send(k_steps[next++].reply); });
    Client client = client_for(suite_at(fake.url()), 30);
    for (const auto& step : k_steps) {
        SCOPED_TRACE(step.name);
        const auto reply = client.post(message_with_pad(1));
        EXPECT_EQ(step.ok, reply.has_value());
        // From the first step on, a session is always held, even when its value is empty.
        ASSERT_TRUE(client.session_id().has_value());
        EXPECT_EQ(step.want_session, *client.session_id());
    }
    std::vector<std::string> sent;
    for (const auto& request : fake.requests()) {
        // The expected list begins with "", the value for the first request, which was sent before
        // any session was held.
        sent.push_back(request.header("mcp-session-id"));
    }
    EXPECT_EQ(
        (std::vector<std::string>{"", "first", "first", "first", "second", "fourth", "fourth", ""}),
        sent);
    const auto requests = fake.requests();
    // The last request must carry exactly one Mcp-Session-Id line with an empty value. The check
    // accepts it with or without a trailing space.
    EXPECT_EQ(1, std::ranges::count_if(requests.back().head, [](const std::string& line) {
                  return line == "Mcp-Session-Id:" || line == "Mcp-Session-Id: ";
              }));
}

TEST(TransportRedirectSession, SessionIsNotTakenFromAFirstErrorReply) {
    // A 401 on the very first exchange must not set a session.
    FakeSuite fake([](const Request&) { return send(head(401, 0, {"mcp-session-id: nope"})); });
    Client client = client_for(suite_at(fake.url()), 30);
    EXPECT_FALSE(client.post(message_with_pad(1)).has_value());
    EXPECT_FALSE(client.session_id().has_value());
}
