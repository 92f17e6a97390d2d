// Judging a finished exchange: libcurl's outcome and what the head said, to a reply or to the
// message a user sees. No socket: each case is the record a transfer would leave.

#include "selmo_names.hpp"

#include <optional>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "suite/exchange.hpp"

namespace {

// The URL serves only as text here. It is judge_exchange's first argument, and every expected
// message that does not open with "read response:" opens with it.
const std::string k_url = "http://127.0.0.1:9/mcp";

// Expected messages are built from libcurl's own wording for each code, so the rows hold whatever
// text the linked libcurl gives.
std::string strerror_of(CURLcode code) {
    return curl_easy_strerror(code);
}

} // namespace

TEST(Exchange, SortsEachOutcomeIntoItsKind) {
    // Each row holds an Exchange record and one expected outcome. When reply is set, a success is
    // expected and message and kind go unchecked. Otherwise the exact message and Failure::Kind
    // are compared.
    const struct {
        const char* name;
        Exchange ex;
        std::optional<Reply> reply; // the reply, or else the failure
        std::string message;
        std::optional<Failure::Kind> kind;
    } k_cases[] = {
        {"a good reply",
         {.status = 200,
          .head_done = true,
          .session_id = "s-1",
          .content_type = "text/event-stream",
          .body = "data: {}\n"},
         Reply{200, "text/event-stream", "data: {}\n"},
         "",
         std::nullopt},
        {"no content type, no session",
         {.status = 202, .head_done = true},
         Reply{202, "application/json", ""},
         "",
         std::nullopt},
        {"bytes that are not UTF-8 in the body",
         {.status = 200,
          .head_done = true,
          .body = "a\xff"
                  "b"},
         Reply{200, "application/json",
               "a\xEF\xBF\xBD"
               "b"},
         "",
         std::nullopt},
        {"refused",
         {.code = CURLE_COULDNT_CONNECT, .detail = " Failed to connect \n"},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_COULDNT_CONNECT) + ": Failed to connect",
         Failure::Kind::unreachable},
        {"refused, no detail",
         {.code = CURLE_COULDNT_CONNECT},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_COULDNT_CONNECT),
         Failure::Kind::unreachable},
        {"a head cut off that libcurl took for whole",
         {.status = 200, .session_id = "s-1"},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_WEIRD_SERVER_REPLY) +
             ": the reply's head ended before its blank line",
         Failure::Kind::protocol},
        {"only an interim head",
         {.code = CURLE_RECV_ERROR, .status = 100, .interim = true},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_RECV_ERROR),
         Failure::Kind::unreachable},
        {"HTTP 404 with blanks around its text; a reply of its own",
         {.status = 404, .head_done = true, .session_id = "s-2", .body = " \n not found \r\n"},
         Reply{404, "application/json", " \n not found \r\n"},
         "",
         std::nullopt},
        {"HTTP 500 whose body could not be read: a reply, its body empty",
         {.code = CURLE_RECV_ERROR, .status = 500, .head_done = true, .body = "partial"},
         Reply{500, "application/json", ""},
         "",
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
         Failure::Kind::cut},
        {"the request's own deadline, mid-body: the time-out it had, in seconds",
         {.code = CURLE_OPERATION_TIMEDOUT,
          .detail = "after 2000 ms",
          .status = 200,
          .head_done = true,
          .deadline_passed = true},
         std::nullopt,
         "read response: " + strerror_of(CURLE_OPERATION_TIMEDOUT) +
             ": the time-out of 2 seconds ran out",
         Failure::Kind::timed_out},
        {"the request's own deadline before any reply",
         {.code = CURLE_OPERATION_TIMEDOUT, .detail = "after 2000 ms", .deadline_passed = true},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_OPERATION_TIMEDOUT) +
             ": the time-out of 2 seconds ran out",
         Failure::Kind::timed_out},
        {"an exchange ended on purpose, its answer read, whatever libcurl said after",
         {.code = CURLE_WRITE_ERROR,
          .status = 200,
          .head_done = true,
          .answered = true,
          .content_type = "text/event-stream"},
         Reply{200, "text/event-stream", ""},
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
         Failure::Kind::too_large},
        {"a redirection that could not be followed",
         {.code = CURLE_TOO_MANY_REDIRECTS,
          .detail = "Maximum (5) redirects followed",
          .status = 307,
          .head_done = true,
          .redirect = true},
         std::nullopt,
         k_url + ": " + strerror_of(CURLE_TOO_MANY_REDIRECTS) + ": Maximum (5) redirects followed",
         Failure::Kind::unreachable},
        {"a redirection answered as the final reply",
         {.status = 307, .head_done = true, .redirect = true},
         Reply{307, "application/json", ""},
         "",
         std::nullopt},
    };
    // The rows fix several rules. A missing content type comes back as "application/json". A
    // detail of " Failed to connect \n" is trimmed to "Failed to connect" and follows the URL and
    // libcurl's text. A 500 whose body read failed is still a reply, with "partial" dropped. Once
    // answered is set, a CURLE_WRITE_ERROR still gives a reply. over_limit reports
    // CURLE_FILESIZE_EXCEEDED's text, not the write error or its detail.
    for (const auto& c : k_cases) {
        // All rows run in one test, so the trace names the failing row.
        SCOPED_TRACE(c.name);
        // The table is const, so each Exchange is copied before it is moved into judge_exchange.
        Exchange ex = c.ex;
        // The third argument, 2, is the time-out in seconds. The deadline rows expect "the
        // time-out of 2 seconds ran out" although their detail said 2000 ms, so that text comes
        // from this argument. In the rows, a failure after a completed, non-redirect head opens
        // with "read response:", for example a time-out after a 200 head. Failures before the
        // head, and the failed redirect, open with the URL instead.
        const auto reply = judge_exchange(k_url, std::move(ex), 2);
        if (c.reply) {
            // A surprise failure prints its message and stops the row here, because reply-> below
            // would then read an error.
            ASSERT_TRUE(reply.has_value()) << reply.error().message;
            EXPECT_EQ(c.reply->status, reply->status);
            EXPECT_EQ(c.reply->content_type, reply->content_type);
            EXPECT_EQ(c.reply->body, reply->body);
        } else {
            // Both the whole message and the kind are compared, so any change to trimming or
            // wording breaks these rows.
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(c.message, reply.error().message);
            EXPECT_EQ(c.kind, reply.error().kind);
        }
    }
}

// status_failure turns a reply of 400 or above into a Failure. Its third argument says whether the
// request carried a session. Only a 404 on a session becomes lost_session; a 400 on a session
// stays http_status. The body is trimmed after "HTTP <status> from <url>: ", so " \n not found
// \r\n" becomes "not found". An empty body still leaves the trailing ": ".
TEST(Exchange, AStatusOf400OrAboveIsAFailureOfItsOwn) {
    const struct {
        const char* name;
        Reply reply;
        bool carried_session;
        Failure::Kind kind;
        std::string message;
    } k_cases[] = {
        {"blanks around its text",
         {404, "text/plain", " \n not found \r\n"},
         false,
         Failure::Kind::http_status,
         "HTTP 404 from " + k_url + ": not found"},
        {"404 to a request on a session: the session is lost",
         {404, "", "gone"},
         true,
         Failure::Kind::lost_session,
         "HTTP 404 from " + k_url + ": gone"},
        {"another status on a session is no lost session",
         {400, "", "bad"},
         true,
         Failure::Kind::http_status,
         "HTTP 400 from " + k_url + ": bad"},
        {"an empty body",
         {500, "", ""},
         false,
         Failure::Kind::http_status,
         "HTTP 500 from " + k_url + ": "},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const Failure failure = status_failure(k_url, c.reply, c.carried_session);
        EXPECT_EQ(c.kind, failure.kind);
        EXPECT_EQ(c.message, failure.message);
    }
}

// Each id holds a space, a tab, a DEL byte or non-ASCII bytes. The head is otherwise a good 200,
// so the session id alone must turn the exchange into a protocol failure.
TEST(Exchange, ASessionIdThatIsNotVisibleAsciiFailsTheExchange) {
    // Declaring id as const std::string copies each literal, so SCOPED_TRACE and the designated
    // initializer take a std::string.
    for (const std::string id : {"a b", "tab\there", "\x7f", "caf\xc3\xa9"}) {
        SCOPED_TRACE(id);
        Exchange ex{.status = 200, .head_done = true, .session_id = id};
        const auto reply = judge_exchange(k_url, std::move(ex), 2);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(Failure::Kind::protocol, reply.error().kind);
        EXPECT_EQ(k_url + ": " + strerror_of(CURLE_WEIRD_SERVER_REPLY) +
                      ": the session id holds a byte that is not visible ASCII",
                  reply.error().message);
    }
}
