// Hostile applications at the HTTP level, through the built binary: broken heads and bodies,
// bodies at and past the size limit, session ids that could not be sent back, redirects that go
// around. Whatever an application sends, a run ends in bounded time with exactly one line (JSON
// on standard output, or the human line on standard error) and a clear message, never a crash,
// a hang or a runaway allocation.

#include "selmo_names.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "hostile_fixture.hpp"

using namespace hostile;
using namespace std::chrono_literals;

TEST(HostileHttp, BrokenHttpFromTheApplication) {
    expect_server_cases({
        {"malformed status line",
         "tools/call",
         [] { return send("HTTP/1.1 two hundred OK\r\nContent-Length: 2\r\n\r\n{}"); },
         {"{url}: "}},
        {"status line of another protocol",
         "tools/call",
         [] { return send("SSH-2.0-OpenSSH_9.2\r\n\r\n"); },
         {"{url}: "}},
        // libcurl ends a transfer whose head the server cut off without an error of its own.
        {"head cut off inside a line, then closed",
         "tools/call",
         [] { return send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Le"); },
         {"{url}: "}},
        {"head lines without the blank line, then closed",
         "tools/call",
         [] { return send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"); },
         {"{url}: "}},
        {"status line alone, then closed",
         "initialize",
         [] { return send("HTTP/1.1 200 OK\r\n"); },
         {"the studio suite is not reachable ({url}: "}},
        {"head without its end, held open",
         "tools/call",
         [] { return Script{.steps = {{"HTTP/1.1 200 OK\r\nContent-Type: a"}}, .hang = true}; },
         {"{url}: "},
         {"image", "x", "--timeout", "2"}},
        {"head that never ends",
         "tools/call",
         [] {
             std::string lines = "HTTP/1.1 200 OK\r\n";
             while (lines.size() < 2 * k_mib) {
                 lines += "X-Filler: " + std::string(100, 'f') + "\r\n";
             }
             return send(lines);
         },
         {"{url}: "}},
        {"reset in the middle of the body",
         "tools/call",
         [] {
             const std::string body = ok_result();
             return Script{.steps = {{json_head(body.size()) + body.substr(0, 20)}, {"", 100ms}},
                           .reset = true};
         },
         {"read response: "}},
        {"body that stops before its Content-Length",
         "tools/call",
         [] {
             const std::string body = ok_result();
             return send(json_head(body.size() + 100) + body);
         },
         {"read response: "}},
        {"one byte per second",
         "tools/call",
         [] { return send_slowly(json_reply(ok_result()), 1000ms); },
         {"{url}: "},
         {"image", "x", "--timeout", "1"}},
        {"one byte per second, from the first request",
         "initialize",
         [] { return send_slowly(json_reply(ok_result()), 1000ms); },
         {"the studio suite is not reachable ({url}: "},
         {"image", "x", "--timeout", "1"}},
    });
}

// libcurl takes a head line of up to 100 KiB. One past that is the application's fault, told as
// such, not as the client running out of memory; one just under it is read.
TEST(HostileHttp, HeadLinesPastLibcurlsLimit) {
    // Newer libcurl versions say it in their own words, which stand.
    if (curl_version_info(CURLVERSION_NOW)->version_num >= 0x080000) {
        GTEST_SKIP() << "libcurl names a head that is too long itself";
    }
    const std::string too_long = "read response: a header of the reply is too long";
    const auto with_line = [](std::string line) {
        return [line] {
            const std::string body = ok_result();
            return send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + line +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        };
    };
    expect_server_cases({
        {"a session id of 100 KiB",
         "tools/call",
         with_line("mcp-session-id: " + std::string(100 * 1024, 's')),
         {too_long}},
        {"a header of 1 MiB",
         "tools/call",
         with_line("X-Big: " + std::string(k_mib, 'b')),
         {too_long}},
        {"a header of 1 MiB, at the handshake",
         "initialize",
         with_line("X-Big: " + std::string(k_mib, 'b')),
         {"the studio suite is not reachable (" + too_long + ")"}},
        {"a status line of 200 KiB",
         "tools/call",
         [] { return send("HTTP/1.1 200 " + std::string(200 * 1024, 'O') + "\r\n\r\n"); },
         {too_long}},
        {"a header of 90 KiB",
         "tools/call",
         with_line("X-Big: " + std::string(90 * 1024, 'b')),
         {}},
    });
}

TEST(HostileHttp, BodiesAtAndPastTheSizeLimit) {
    // 16 MiB of blanks packs into about 16 KiB.
    const std::string bomb = gzip(std::string(16 * k_mib, ' '));
    ASSERT_LT(bomb.size(), 32u * 1024);
    expect_server_cases({
        {"10,485,760 bytes: accepted",
         "tools/call",
         [] { return send(reply_of_size(k_body_limit)); },
         {}},
        {"10,485,761 bytes",
         "tools/call",
         [] { return send(reply_of_size(k_body_limit + 1)); },
         {k_size_limit}},
        {"no length, blanks until the limit is passed",
         "tools/call",
         [] {
             return send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" +
                         std::string(k_body_limit + 4096, ' '));
         },
         {k_size_limit}},
        {"gzip that inflates past the limit",
         "tools/call",
         [&] { return send(json_head(bomb.size(), {"Content-Encoding: gzip"}) + bomb); },
         {k_size_limit}},
        // Refused at once, from the head: the run does not wait for a body or its time-out.
        {"a length past the limit, the body held back",
         "tools/call",
         [] { return Script{.steps = {{json_head(k_body_limit + 1)}}, .hang = true}; },
         {k_size_limit},
         {"image", "x", "--timeout", "120"}},
        {"a length of 20 digits, then a short body and a close",
         "tools/call",
         [] {
             return send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         "Content-Length: 99999999999999999999\r\n\r\n" +
                         ok_result());
         },
         {k_size_limit}},
        {"a length of 20 digits, held open",
         "tools/call",
         [] {
             return Script{.steps = {{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 99999999999999999999\r\n\r\n"}},
                           .hang = true};
         },
         {k_size_limit},
         {"image", "x", "--timeout", "120"}},
        {"an error page declared past the limit",
         "tools/call",
         [] {
             return Script{.steps = {{"HTTP/1.1 500 Oops\r\nContent-Length: 10485761\r\n\r\n"}},
                           .hang = true};
         },
         {"HTTP 500 from {url}: "},
         {"image", "x", "--timeout", "120"}},
    });
}

TEST(HostileHttp, SessionIdsThatAreNotVisibleAscii) {
    // Such an id would be sent back in the head of every later request.
    const auto initialize_with = [](std::string id) {
        return [id] {
            const Json result = {{"protocolVersion", "2025-03-26"},
                                 {"capabilities", Json::object()}};
            return send(json_reply(answer_text(1, result), {"Mcp-Session-Id: " + id}));
        };
    };
    const std::string refused =
        "the studio suite is not reachable ({url}: Weird server reply: the session id holds a "
        "byte that is not visible ASCII)";
    const auto nothing_more = [](const Json&, const FakeSuite& fake) {
        EXPECT_EQ(0u, fake.requests("tools/call").size());
    };
    std::vector<ServerCase> cases;
    for (const auto& [name, id] : std::vector<std::pair<const char*, std::string>>{
             {"bytes that are not UTF-8", "s\xff\xfe"
                                          "1"},
             {"a bare carriage return", "s\r1"},
             {"DEL", "s\x7f"
                     "1"},
             {"a space inside", "s 1"},
             {"a tab inside", "s\t1"},
             {"a character beyond ASCII", "s\xc3\xa9"
                                          "1"},
         }) {
        cases.push_back(ServerCase{
            name, "initialize", initialize_with(id), {refused}, {"image", "x"}, nothing_more});
    }
    // Blanks around the id are not part of it.
    cases.push_back(ServerCase{"blanks around a good id",
                               "initialize",
                               initialize_with(" \t s-1 \t"),
                               {},
                               {"image", "x"},
                               [](const Json&, const FakeSuite& fake) {
                                   const auto calls = fake.requests("tools/call");
                                   ASSERT_FALSE(calls.empty());
                                   EXPECT_EQ("s-1", calls.front().header("mcp-session-id"));
                               }});
    expect_server_cases(cases);
}

TEST(HostileHttp, RedirectsThatGoAround) {
    FakeSuite elsewhere(McpApp{.tools = {"generate_image_file"}}.handler());
    const std::string closed = closed_url();
    const auto redirect_to = [](std::string where) {
        return [where] {
            return send("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + where +
                        "\r\nContent-Length: 0\r\n\r\n");
        };
    };
    expect_server_cases({
        {"a redirect loop",
         "tools/call",
         redirect_to("/mcp"),
         {"{url}: "},
         {"image", "x", "--timeout", "2"},
         [](const Json&, const FakeSuite& fake) {
             // The first request and five redirections, in each of the two runs.
             EXPECT_EQ(2u * 6u, fake.requests("tools/call").size());
         }},
        // The prompt, the session id and the suite's headers would follow it there.
        {"a redirect to another port",
         "tools/call",
         redirect_to(elsewhere.url()),
         {"{url}: Redirect to another origin refused: " + elsewhere.url()}},
        {"a redirect to a port where nothing listens",
         "tools/call",
         redirect_to(closed),
         {"{url}: "}},
    });
    EXPECT_EQ(0, elsewhere.connections());
}
