// Judging a finished exchange: libcurl's outcome and what the head said, to a reply or to the
// message a user sees. No socket: each case is the record a transfer would leave.

#include "selmo_names.hpp"

#include <optional>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "suite/exchange.hpp"

namespace {

// The URL only appears in the expected messages; no case opens a connection to it.
const std::string k_url = "http://127.0.0.1:9/mcp";

// The expected texts use libcurl's own wording for each code, so they hold for the installed
// library.
std::string strerror_of(CURLcode code) {
    return curl_easy_strerror(code);
}

} // namespace

TEST(Judge, SortsEachOutcomeIntoItsKind) {
    // Failures before a complete head start with the URL, and those after a good head start with
    // "read response". A 404 or 500 gives "HTTP <status> from <url>: " followed by the body
    // trimmed of blanks, or by nothing when the body was not fully read. A missing content type
    // becomes application/json, and bytes that are not UTF-8 become U+FFFD (EF BF BD). A session
    // id is taken from a complete 200 head even if the body then times out, but not from a cut-off
    // head or a 404.
    const struct {
        const char* name;
        Exchange ex;
        std::optional<Reply> reply; // the reply, or else `message`
        std::string message;
        std::optional<std::string> session;
    } k_cases[] = {
        {"a good reply",
         {.status = 200,
          .head_done = true,
          .session_id = "s-1",
          .content_type = "text/event-stream",
          .body = "data: {}\n"},
         Reply{"text/event-stream", "data: {}\n"},
         "",
         "s-1"},
        {"no content type, no session",
         {.status = 202, .head_done = true},
         Reply{"application/json", ""},
         "",
         std::nullopt},
        {"bytes that are not UTF-8 in the body",
         {.status = 200,
          .head_done = true,
          .body = "a\xff"
                  "b"},
         Reply{"application/json", "a\xEF\xBF\xBD"
                                   "b"},
         "",
         std::nullopt},
        {"refused",
         {.code = CURLE_COULDNT_CONNECT, .detail = " Failed to connect \n"},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_COULDNT_CONNECT) + ": Failed to connect",
         std::nullopt},
        {"refused, no detail",
         {.code = CURLE_COULDNT_CONNECT},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_COULDNT_CONNECT),
         std::nullopt},
        {"a head cut off that libcurl took for whole",
         {.status = 200, .session_id = "s-1"},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_WEIRD_SERVER_REPLY) +
             ": the reply's head ended before its blank line",
         std::nullopt},
        {"only an interim head",
         {.code = CURLE_RECV_ERROR, .status = 100, .interim = true},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_RECV_ERROR),
         std::nullopt},
        {"HTTP 404 with blanks around its text; its session header is not taken",
         {.status = 404, .head_done = true, .session_id = "s-2", .body = " \n not found \r\n"},
         std::nullopt,
         "HTTP 404 from " + k_url + ": not found",
         std::nullopt},
        {"HTTP 500 whose body could not be read",
         {.code = CURLE_RECV_ERROR, .status = 500, .head_done = true, .body = "partial"},
         std::nullopt,
         "HTTP 500 from " + k_url + ": ",
         std::nullopt},
        {"a good head, then the time-out; the session header stands",
         {.code = CURLE_OPERATION_TIMEDOUT,
          .detail = "after 2000 ms",
          .status = 200,
          .head_done = true,
          .session_id = "s-3",
          .body = "{\"a\""},
         std::nullopt,
         "read response: " + strerror_of(CURLE_OPERATION_TIMEDOUT) + ": after 2000 ms",
         "s-3"},
        {"the request's own deadline, mid-body: the time-out it had, in seconds",
         {.code = CURLE_OPERATION_TIMEDOUT,
          .detail = "after 2000 ms",
          .status = 200,
          .head_done = true,
          .deadline_passed = true},
         std::nullopt,
         "read response: " + strerror_of(CURLE_OPERATION_TIMEDOUT) +
             ": the time-out of 2 seconds ran out",
         std::nullopt},
        {"the request's own deadline before any reply",
         {.code = CURLE_OPERATION_TIMEDOUT, .detail = "after 2000 ms", .deadline_passed = true},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_OPERATION_TIMEDOUT) +
             ": the time-out of 2 seconds ran out",
         std::nullopt},
        {"an exchange ended on purpose, its answer read, whatever libcurl said after",
         {.code = CURLE_WRITE_ERROR,
          .status = 200,
          .head_done = true,
          .answered = true,
          .content_type = "text/event-stream"},
         Reply{"text/event-stream", ""},
         "",
         std::nullopt},
        {"a body past the size limit",
         {.code = CURLE_WRITE_ERROR,
          .detail = "Failure writing output",
          .status = 200,
          .head_done = true,
          .over_limit = true},
         std::nullopt,
         "read response: " + strerror_of(CURLE_FILESIZE_EXCEEDED),
         std::nullopt},
        {"a redirection that could not be followed",
         {.code = CURLE_TOO_MANY_REDIRECTS,
          .detail = "Maximum (5) redirects followed",
          .status = 307,
          .head_done = true,
          .redirect = true},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_TOO_MANY_REDIRECTS) + ": Maximum (5) redirects followed",
         std::nullopt},
        {"a redirection answered as the final reply",
         {.status = 307, .head_done = true, .redirect = true},
         Reply{"application/json", ""},
         "",
         std::nullopt},
    };
    // answered keeps the reply whatever libcurl said after it. over_limit reports
    // CURLE_FILESIZE_EXCEEDED instead of libcurl's write error and detail. A 307 with redirect set
    // counts as a reply when libcurl reports no code.
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        Exchange ex = c.ex;
        // The 2 is the time-out in seconds that the deadline cases quote: with deadline_passed,
        // "the time-out of 2 seconds ran out" replaces libcurl's "after 2000 ms". The copy is
        // moved in, so each table case stays whole.
        const Verdict verdict = judge_exchange(k_url, std::move(ex), 2);
        if (c.reply) {
            // On a missing reply, the error text is printed and the test ends before reply is
            // read.
            ASSERT_TRUE(verdict.reply.has_value()) << verdict.reply.error();
            EXPECT_EQ(c.reply->content_type, verdict.reply->content_type);
            EXPECT_EQ(c.reply->body, verdict.reply->body);
        } else {
            ASSERT_FALSE(verdict.reply.has_value());
            EXPECT_EQ(c.message, verdict.reply.error());
        }
        // The session is checked on both paths, since a failed exchange can still carry a session
        // id, as after a good head followed by a time-out.
        EXPECT_EQ(c.session, verdict.session_id);
    }
}
