// Finding the answer in a reply, through a real loopback exchange: JSON bodies, batches and
// event streams, as an application may send them.

#include "selmo_names.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "suite/client.hpp"

namespace {

// Sends one request with id 1 to a server that answers with `content_type` and `body`.
std::expected<Json, Failure> answer_to(std::string_view content_type, const std::string& body) {
    // The fake gives every request the same 200 reply with the given content type and body.
    // client.request returns the result of the message that answers its id, or a Failure whose
    // message the rows compare.
    FakeSuite fake([&](const Request&) { return send(http_reply(200, content_type, body)); });
    Suite suite = editor();
    suite.url = fake.url();
    Client client = client_for(suite, 30);
    return client.request("tools/list", Json::object());
}

// This message answers id 1, and its result {"n":1} is what the matching rows expect back as
// compact text.
const std::string k_answer = R"({"jsonrpc":"2.0","id":1,"result":{"n":1}})";
// The notification carries no id, so it can never be the answer and must be passed over before the
// answer.
const std::string k_progress =
    R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":1,"progress":5}})";
const std::string k_no_answer = "no response with id 1";

} // namespace

// The rows fix several rules. The first answer with id 1 wins and later ones are ignored. A server
// request with the same id is not an answer. A body without a content type, or under text/plain,
// is read as JSON. In a stream, a line is data only if it starts with lowercase "data:" at its
// first column, with or without one space after. CRLF line ends work, and data lines of one event
// are joined. The media type matches case-insensitively, ignoring leading blanks and parameters.
TEST(Reply, FindTheAnswer) {
    const struct {
        const char* name;
        std::string content_type;
        std::string body;
        std::string want; // the result as compact text, or the error message
    } k_cases[] = {
        {"bare object", "application/json", k_answer, R"({"n":1})"},
        {"batch: a notification, then the answer", "application/json",
         "[" + k_progress + "," + k_answer + "]", R"({"n":1})"},
        {"batch: values that are not objects are passed over", "application/json",
         R"([1,"x",null,[],)" + k_answer + "]", R"({"n":1})"},
        {"a server request carrying the same id is not the answer", "application/json",
         R"([{"jsonrpc":"2.0","id":1,"method":"ping"},)" + k_answer + "]", R"({"n":1})"},
        {"only the first answer counts", "application/json",
         "[" + k_answer + R"(,{"jsonrpc":"2.0","id":1,"result":{"n":2}}])", R"({"n":1})"},
        {"id written as a string", "application/json", R"({"jsonrpc":"2.0","id":"1","result":{}})",
         k_no_answer},
        {"id written as 1.0", "application/json", R"({"jsonrpc":"2.0","id":1.0,"result":{}})",
         k_no_answer},
        {"no id", "application/json", R"({"jsonrpc":"2.0","result":{}})", k_no_answer},
        {"another id", "application/json", R"({"jsonrpc":"2.0","id":2,"result":{}})", k_no_answer},
        {"JSON read as JSON without a content type", "", k_answer, R"({"n":1})"},
        {"JSON read as JSON under text/plain", "text/plain", k_answer, R"({"n":1})"},

        {"stream: event line, data with a space", "text/event-stream",
         "event: message\ndata: " + k_answer + "\n\n", R"({"n":1})"},
        {"stream: data without a space", "text/event-stream", "data:" + k_answer + "\n\n",
         R"({"n":1})"},
        {"stream: CRLF line ends, id line", "text/event-stream",
         "id: 7\r\nevent: message\r\ndata: " + k_answer + "\r\n\r\n", R"({"n":1})"},
        {"stream: progress first, then the answer, then more", "text/event-stream",
         "data: " + k_progress + "\n\ndata: " + k_answer +
             "\n\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"n\":2}}\n\n",
         R"({"n":1})"},
        {"stream: non-JSON data is skipped", "text/event-stream",
         "data: [DONE]\n\ndata: " + k_answer + "\n\ndata: [DONE]\n\n", R"({"n":1})"},
        {"stream: the answer over two data lines of one event", "text/event-stream",
         "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,\ndata: \"result\":{\"n\":1}}\n\n",
         R"({"n":1})"},
        {"stream: one message per line, no blank lines", "text/event-stream",
         "data: " + k_progress + "\ndata: " + k_answer + "\n", R"({"n":1})"},
        {"stream: upper-case DATA: is not data", "text/event-stream", "DATA: " + k_answer + "\n\n",
         k_no_answer},
        {"stream: indented data: is not data", "text/event-stream", " data: " + k_answer + "\n\n",
         k_no_answer},
        {"stream: mixed-case media type with a charset", " Text/Event-Stream; charset=utf-8",
         "data: " + k_answer + "\n\n", R"({"n":1})"},
        {"stream: id as a string", "text/event-stream",
         "data: {\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":{}}\n\n", k_no_answer},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const auto result = answer_to(c.content_type, c.body);
        // Folding both outcomes into one string lets a single comparison cover results and
        // failures alike.
        EXPECT_EQ(c.want, result ? to_text(*result) : result.error().message);
    }
}

TEST(Reply, StreamUnderAnotherMediaTypeIsNotJson) {
    // An event-stream body is read as a stream only under text/event-stream. Under any other type,
    // including the near miss "text/event-streams", it is parsed as JSON, fails, and is quoted
    // whole.
    for (const std::string type : {"", "text/plain", "application/json", "text/event-streams"}) {
        SCOPED_TRACE(type);
        const std::string body = "data: " + k_answer + "\n\n";
        const auto result = answer_to(type, body);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().message.starts_with("response is not JSON ("))
            << result.error().message;
        EXPECT_TRUE(result.error().message.ends_with("): " + body)) << result.error().message;
    }
}

// An application/json body must be exactly one JSON document. Trailing garbage or two documents
// back to back fail like broken text, with the body quoted whole.
TEST(Reply, BodyThatIsNotOneJsonDocument) {
    const struct {
        const char* name;
        std::string body;
    } k_cases[] = {
        {"empty", ""},
        {"white space kept in the message", "  {\"jsonrpc\": \n"},
        {"trailing garbage", k_answer + " x"},
        {"two documents", k_answer + k_answer},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const auto result = answer_to("application/json", c.body);
        ASSERT_FALSE(result.has_value());
        const std::string& error = result.error().message;
        EXPECT_TRUE(error.starts_with("response is not JSON (")) << error;
        EXPECT_TRUE(error.ends_with("): " + c.body)) << error;
        // The reader's own description sits in the parentheses, with its place in the text.
        EXPECT_NE(std::string::npos, error.find(", column ")) << error;
    }
}

TEST(Reply, EmptySuccessReplyIsNotJson) {
    // A 202 with an empty body is a reply to judge_exchange, but the client fails on it because an
    // empty body is no JSON. Its error ends in "): " with nothing quoted after.
    FakeSuite fake([](const Request&) {
        return send("HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    Suite suite = editor();
    suite.url = fake.url();
    Client client = client_for(suite, 30);
    const auto result = client.request("tools/list", Json::object());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("response is not JSON ("))
        << result.error().message;
    EXPECT_TRUE(result.error().message.ends_with("): ")) << result.error().message;
}
