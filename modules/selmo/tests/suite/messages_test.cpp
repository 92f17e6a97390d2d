// Messages from the application: the one place a batch is split, for a JSON body and an event's
// data alike, and requests of its own kept with their ids as the text wrote them, so that the
// client's responses carry the very same id.

#include "selmo_names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/messages.hpp"

namespace {

// Each message's value is rendered back to compact text for comparison. For example, the data
// "{\"a\":\n[1,\n2]}" is expected as {"a":[1,2]}.
std::vector<std::string> texts_of(const std::vector<PeerMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& message : messages) {
        out.push_back(to_text(message.value));
    }
    return out;
}

} // namespace

// A batch is split one level only. Within it, only object items become messages, so a nested array
// such as [{"id":2}] is dropped whole rather than entered. A top-level value that is neither
// object nor array gives no messages, and for a body that is no error.
TEST(Messages, ABatchIsSplitOneLevelAndOnlyObjectsAreMessages) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> want;
    } k_cases[] = {
        {"one object", R"({"a":1})", {R"({"a":1})"}},
        {"a batch", R"([{"a":1},{"b":2}])", {R"({"a":1})", R"({"b":2})"}},
        {"items that are not objects are passed over, a nested batch among them",
         R"([1,"x",null,[{"id":2}],{"a":1}])",
         {R"({"a":1})"}},
        {"an array is never itself a message", R"([[{"a":1}]])", {}},
        {"an empty batch", "[]", {}},
        {"a value that is no message", R"("x")", {}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The same bytes as a body and as an event's data give the same messages.
        const auto body = messages_in_body(c.text);
        ASSERT_TRUE(body.has_value()) << body.error();
        EXPECT_EQ(c.want, texts_of(*body));
        EXPECT_EQ(c.want, texts_of(messages_in_event(c.text)));
    }
}

// The rows expect the data to be read as one text first, as with an object spread over three
// lines. When the whole gives nothing, as with two objects on two lines, each line is read by
// itself and lines that are not JSON are passed over. A batch on one line is split one level like
// any batch, so [[{"b":2}],{"c":3}] gives only {"c":3}.
TEST(Messages, AnEventsLinesAreReadOneByOneWhenTogetherTheyAreNoMessage) {
    const struct {
        const char* name;
        std::string data;
        std::vector<std::string> want;
    } k_cases[] = {
        {"one message over several lines", "{\"a\":\n[1,\n2]}", {R"({"a":[1,2]})"}},
        {"a batch over several lines", "[\n{\"a\":1}\n,{\"b\":2}\n]", {R"({"a":1})", R"({"b":2})"}},
        {"a message per line", "{\"a\":1}\n{\"b\":2}", {R"({"a":1})", R"({"b":2})"}},
        {"a batch per line", "[{\"a\":1}]\n[[{\"b\":2}],{\"c\":3}]", {R"({"a":1})", R"({"c":3})"}},
        {"lines that are not JSON are passed over", "[DONE]\n{\"a\":1}\n}", {R"({"a":1})"}},
        {"no JSON at all", "[DONE]", {}},
        {"empty data", "", {}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, texts_of(messages_in_event(c.data)));
    }
}

// For a body, unlike event data, text that is not JSON is an error. The error quotes the body
// whole after "): ", with blanks and newlines kept. An empty body fails as well, and its error
// ends in "): ".
TEST(Messages, ABodyThatIsNotJsonIsQuotedWhole) {
    for (const std::string body : {"", " {\"jsonrpc\": \n", "{} x"}) {
        SCOPED_TRACE(body);
        const auto messages = messages_in_body(body);
        ASSERT_FALSE(messages.has_value());
        // Only the prefix and suffix are checked, so the parser's own description and its line and
        // column numbers inside the parentheses are free.
        EXPECT_TRUE(messages.error().starts_with("response is not JSON (parse error at line "))
            << messages.error();
        EXPECT_TRUE(messages.error().ends_with("): " + body)) << messages.error();
    }
}

TEST(Messages, ARequestIsAnsweredWithItsIdAsItCame) {
    const std::string k_pong = R"(,"result":{}})";
    const std::string k_refusal = R"(,"error":{"code":-32601,"message":"Method not found"}})";
    const struct {
        const char* name;
        std::string request; // the members of the request after its "id"
        std::string id;      // as it must go back
        bool ping;
    } k_cases[] = {
        {"a small integer", R"(7,"method":"ping")", "7", true},
        {"a string", R"("p-1","method":"ping")", R"("p-1")", true},
        {"2^64, past 64 bits", R"(18446744073709551616,"method":"ping")", "18446744073709551616",
         true},
        {"thirty digits", R"(123456789012345678901234567890,"method":"ping")",
         "123456789012345678901234567890", true},
        {"below the signed range", R"(-9223372036854775809,"method":"ping")",
         "-9223372036854775809", true},
        {"a lone surrogate escape", R"("\ud800","method":"ping")", R"("\ud800")", true},
        {"other escapes", R"("a\u0041\/b","method":"ping")", R"("a\u0041\/b")", true},
        {"an exponent", R"(1e2,"method":"ping")", "1e2", true},
        {"minus zero", R"(-0,"method":"ping")", "-0", true},
        {"a fraction", R"(1.50,"method":"ping")", "1.50", true},
        {"a number too small for a double", R"(1e-400,"method":"ping")", "1e-400", true},
        {"blanks around the id", " \n 12 \t, \"method\":\"ping\"", "12", true},
        {"a repeated id: the last", R"(1,"method":"roots/list","id":2)", "2", false},
        {"another method", R"(8,"method":"sampling/createMessage","params":{})", "8", false},
    };
    // Whatever the rest of the text holds, and however large it is, the id is the text's.
    std::string dense = "[";
    // dense holds 33,000 "0," pairs and a final "0]", about 66 KB of small values. The id must
    // still come back as written whether it sits before or after this array.
    for (int i = 0; i < 33'000; ++i) {
        dense += "0,";
    }
    dense += "0]";
    // k_long is 66,000 bytes in a single string, so the text passes 64 KiB inside one token.
    const std::string k_long(66'000, 'x');
    const struct {
        const char* name;
        std::string before; // members of the request before its "id"
        std::string after;  // members after it
        bool batch;
    } k_texts[] = {
        {"alone", R"("jsonrpc":"2.0",)", "", false},
        {"in a batch", R"("jsonrpc":"2.0",)", "", true},
        {"past 64 KiB of small values", R"("params":{"n":)" + dense + "},", "", false},
        {"past 64 KiB of small values, then the id", "", R"(,"params":{"n":)" + dense + "}", false},
        {"past 64 KiB of one string", R"("params":{"s":")" + k_long + "\"},", "", false},
        {"in a batch past 64 KiB", R"("params":{"n":)" + dense + "},", "", true},
        {"after a name with a lone surrogate", R"("\udc00":1,)", "", false},
        {"after a name with a lone surrogate, past 64 KiB",
         R"("\udc00":1,"params":{"n":)" + dense + "},", "", false},
    };
    for (const auto& t : k_texts) {
        SCOPED_TRACE(t.name);
        for (const auto& c : k_cases) {
            SCOPED_TRACE(c.name);
            // The first row, alone with a small integer, builds
            // {"jsonrpc":"2.0","id":7,"method":"ping"}.
            const std::string message = "{" + t.before + "\"id\":" + c.request + t.after + "}";
            const std::string text =
                t.batch ? R"([{"a":1},{"jsonrpc":"2.0","id":1.0,"method":"x"},7,)" + message + "]"
                        : message;
            const auto body = messages_in_body(text);
            ASSERT_TRUE(body.has_value()) << body.error();
            // The same text goes through both the body reader and the event reader, and both
            // results must agree.
            std::vector<std::vector<PeerMessage>> read;
            read.push_back(std::move(*body));
            read.push_back(messages_in_event(text));
            for (const auto& messages : read) {
                ASSERT_FALSE(messages.empty());
                // By construction, the request under test is the last message in both the single
                // and the batch text.
                const PeerMessage& request = messages.back();
                ASSERT_TRUE(is_request(request));
                EXPECT_EQ(c.id, *request.request_id);
                // response_to yields the whole reply text with the id spliced in as written, so
                // this is an exact string comparison.
                EXPECT_EQ(R"({"jsonrpc":"2.0","id":)" + c.id + (c.ping ? k_pong : k_refusal),
                          response_to(request));
                if (t.batch) {
                    // Every request of a batch, each with its own id.
                    ASSERT_EQ(3u, messages.size());
                    EXPECT_EQ("1.0", messages[1].request_id.value_or(""));
                }
            }
        }
    }
}

TEST(Messages, OnlyRequestsAreAnswered) {
    // Each text still reads as one message but is no request. A notification has no id and a
    // result has no method. An id that is null or an object, or a method that is not a string,
    // also rules it out.
    for (const std::string text : {
             R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})",
             R"({"jsonrpc":"2.0","id":2,"result":{}})",
             R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
             R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
             R"({"jsonrpc":"2.0","id":3,"method":7})",
         }) {
        SCOPED_TRACE(text);
        const auto messages = messages_in_body(text);
        ASSERT_TRUE(messages.has_value());
        ASSERT_EQ(1u, messages->size());
        EXPECT_FALSE(is_request(messages->front()));
    }
}
