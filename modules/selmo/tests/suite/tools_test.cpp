// Tool calls and tool listings against a real loopback application: how a tool's result
// becomes text and structured content or a failure, and how listings are read page by page.

#include "selmo_names.hpp"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "suite/client.hpp"

namespace {

// A client for the editor suite pointed at the fake, built with 30 as its second argument.
Client client_at(const FakeSuite& fake) {
    Suite suite = editor();
    suite.url = fake.url();
    return client_for(suite, 30);
}

// An application whose tools/list answers with `page(params)` as its result.
Handler listing(std::function<Json(const Json& params)> page) {
    // Requests other than tools/list go to a default McpApp; tools/list is answered under the
    // request's own id with whatever `page` builds from its params.
    return [app = McpApp{}.handler(), page](const Request& request) {
        if (request.method() != "tools/list") {
            return app(request);
        }
        const Json message = request.json();
        const Json reply = McpApp::answer(message["id"], page(message["params"]));
        return send(http_reply(200, "application/json", to_text(reply)));
    };
}

// The params of each tools/list request, in the order received, for checking which cursors were
// sent.
std::vector<Json> list_params(const FakeSuite& fake) {
    std::vector<Json> out;
    for (const auto& request : fake.requests("tools/list")) {
        out.push_back(request.json()["params"]);
    }
    return out;
}

using Names = std::vector<std::string>;

} // namespace

// Text is the string "text" members of the content items, joined with "\n", whether or not an item
// has a type. Non-object items and non-string texts are skipped, but an empty string keeps its
// place. Only a boolean true isError is a failure, and its message is the joined text, or
// "render_video failed" when that text is empty. Structured is structuredContent, or null.
TEST(Tools, ResultBecomesTextAndStructuredOrFailure) {
    const struct {
        const char* name;
        const char* result; // the tools/call result's JSON text
        bool ok;
        std::string text;       // the text, or the failure message
        const char* structured; // on success
    } k_cases[] = {
        {"text and image",
         R"({"content":[{"type":"text","text":"hello"},)"
         R"({"type":"image","data":"AAAA","mimeType":"image/png"}]})",
         true, "hello", "null"},
        {"two texts", R"({"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]})",
         true, "a\nb", "null"},
        {"an empty text keeps its place", R"({"content":[{"text":"a"},{"text":""},{"text":"b"}]})",
         true, "a\n\nb", "null"},
        {"non-string text and odd items add nothing",
         R"({"content":[{"text":5},"x",null,{"type":"text","text":"a"},{"text":null}]})", true, "a",
         "null"},
        {"content not an array", R"({"content":{"text":"a"}})", true, "", "null"},
        {"isError with text", R"({"content":[{"type":"text","text":"disk full"}],"isError":true})",
         false, "disk full", ""},
        {"isError with two texts", R"({"content":[{"text":"a"},{"text":"b"}],"isError":true})",
         false, "a\nb", ""},
        {"isError without text", R"({"content":[],"isError":true})", false, "render_video failed",
         ""},
        {"isError without content", R"({"isError":true})", false, "render_video failed", ""},
        {"isError with only an empty text",
         R"({"content":[{"type":"text","text":""}],"isError":true})", false, "render_video failed",
         ""},
        {"isError false with structured object",
         R"({"content":[{"type":"text","text":"done"}],"isError":false,)"
         R"("structuredContent":{"path":"/out/a.mp4","n":[1]}})",
         true, "done", R"({"path":"/out/a.mp4","n":[1]})"},
        {"isError as a string or a number is no failure",
         R"({"content":[{"text":"t"}],"isError":"true","structuredContent":1})", true, "t", "1"},
        {"isError 1", R"({"isError":1})", true, "", "null"},
        {"structuredContent explicitly null", R"({"structuredContent":null})", true, "", "null"},
        {"structuredContent an array", R"({"structuredContent":[1,2]})", true, "", "[1,2]"},
        {"result null", "null", true, "", "null"},
        {"result a string", R"("done")", true, "", "null"},
        {"result an array", R"([{"text":"a"}])", true, "", "null"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Every row's JSON parses, so the optional is read without a check.
        const Json result = *parse_json(c.result);
        FakeSuite fake(
            McpApp{.on_call = [&](const std::string&, const Json&) { return result; }}.handler());
        Client client = client_at(fake);
        const auto outcome = client.call("render_video", Json::object());
        // ASSERT stops the row before outcome's value or error is read on the wrong side.
        ASSERT_EQ(c.ok, outcome.has_value());
        if (c.ok) {
            EXPECT_EQ(c.text, outcome->text);
            EXPECT_EQ(c.structured, to_text(outcome->structured));
        } else {
            EXPECT_EQ(c.text, outcome.error().message);
        }
    }
}

// A failing tool result leaves the session open: two calls share one initialize.
TEST(Tools, FailedToolLeavesTheClientConnected) {
    FakeSuite fake(McpApp{.on_call = [](const std::string&, const Json&) {
                       return McpApp::tool_result("", nullptr, true);
                   }}.handler());
    Client client = client_at(fake);
    // The failing result has no text, so the message falls back to the tool's name plus " failed".
    EXPECT_EQ("t failed", client.call("t", Json::object()).error().message);
    EXPECT_EQ("t failed", client.call("t", Json::object()).error().message);
    EXPECT_EQ(1u, fake.requests("initialize").size());
    EXPECT_EQ(2u, fake.requests("tools/call").size());
}

// Names are the string "name" members of object elements, in order and with repeats kept. A
// missing or non-array tools member, or a non-object result, gives no names. An empty or
// non-string nextCursor ends the listing after its one request.
TEST(Tools, ListingReadsNamesOfAnyShape) {
    const struct {
        const char* name;
        const char* result;
        Names want;
    } k_cases[] = {
        {"three names and one element without",
         R"({"tools":[{"name":"a"},{"description":"none"},{"name":"b","inputSchema":{}},{"name":"c"}]})",
         {"a", "b", "c"}},
        {"names that are not strings, elements that are not objects, repeats",
         R"({"tools":[{"name":1},"d",null,{"name":"a"},{"name":null},{"name":"a"}]})",
         {"a", "a"}},
        {"no tools member", R"({"resources":[]})", {}},
        {"tools not an array", R"({"tools":{"name":"a"}})", {}},
        {"result not an object", R"(["a"])", {}},
        {"empty cursor ends the listing", R"({"tools":[{"name":"a"}],"nextCursor":""})", {"a"}},
        {"cursor that is not a string ends it",
         R"({"tools":[{"name":"a"}],"nextCursor":2})",
         {"a"}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        const Json result = *parse_json(c.result);
        FakeSuite fake(listing([&](const Json&) { return result; }));
        Client client = client_at(fake);
        const auto names = client.tool_names();
        ASSERT_TRUE(names.has_value()) << names.error().message;
        EXPECT_EQ(c.want, *names);
        EXPECT_EQ(1u, fake.requests("tools/list").size());
    }
}

// The first request sends empty params, and the second sends the cursor "page 2" from the first
// page; the names of both pages join in order.
TEST(Tools, ListingFollowsNextCursor) {
    FakeSuite fake(listing([](const Json& params) {
        if (!params.contains("cursor")) {
            return Json{{"tools", {{{"name", "a"}}, {{"name", "b"}}}}, {"nextCursor", "page 2"}};
        }
        return Json{{"tools", {{{"name", "stitch_video"}}}}};
    }));
    Client client = client_at(fake);
    const auto names = client.tool_names();
    ASSERT_TRUE(names.has_value()) << names.error().message;
    EXPECT_EQ((Names{"a", "b", "stitch_video"}), *names);
    EXPECT_EQ((std::vector<Json>{Json::object(), Json{{"cursor", "page 2"}}}), list_params(fake));
    // One handshake for the whole listing.
    EXPECT_EQ(1u, fake.requests("initialize").size());
}

// Cursors run from none to "x" to "y" and back to "x"; the third page offers "x" again, so the
// listing stops after three requests with names "t", "tx" and "ty".
TEST(Tools, ListingStopsAtARepeatedCursor) {
    FakeSuite fake(listing([](const Json& params) {
        const std::string cursor = params.value("cursor", "");
        // a -> x -> y -> x again
        const std::string next = cursor.empty() ? "x" : cursor == "x" ? "y" : "x";
        // Each page's one name is "t" followed by the cursor that fetched it.
        return Json{{"tools", {{{"name", "t" + cursor}}}}, {"nextCursor", next}};
    }));
    Client client = client_at(fake);
    const auto names = client.tool_names();
    ASSERT_TRUE(names.has_value()) << names.error().message;
    EXPECT_EQ((Names{"t", "tx", "ty"}), *names);
    EXPECT_EQ(3u, fake.requests("tools/list").size());
}

// The fake always offers another cursor, so the client stops itself at 50 pages; the last request
// carries "c49", which page 49 offered.
TEST(Tools, ListingStopsAfterFiftyPages) {
    std::atomic<int> served{0};
    FakeSuite fake(listing([&](const Json&) {
        const int page = ++served;
        return Json{{"tools", {{{"name", "t" + std::to_string(page)}}}},
                    {"nextCursor", "c" + std::to_string(page)}};
    }));
    Client client = client_at(fake);
    const auto names = client.tool_names();
    ASSERT_TRUE(names.has_value()) << names.error().message;
    ASSERT_EQ(50u, names->size());
    EXPECT_EQ("t50", names->back());
    EXPECT_EQ(50u, fake.requests("tools/list").size());
    EXPECT_EQ((Json{{"cursor", "c49"}}), list_params(fake).back());
}

// Page one succeeds but the request with a cursor gets a 500, and the whole listing fails.
TEST(Tools, ListingFailsWhenALaterPageFails) {
    const Handler pages = listing([](const Json&) {
        return Json{{"tools", {{{"name", "a"}}}}, {"nextCursor", "2"}};
    });
    FakeSuite fake([&](const Request& request) {
        if (request.method() == "tools/list" && request.json()["params"].contains("cursor")) {
            return send(http_reply(500, "text/plain", "gone"));
        }
        return pages(request);
    });
    Client client = client_at(fake);
    const auto names = client.tool_names();
    ASSERT_FALSE(names.has_value());
    // The message is the bare HTTP error with no "not reachable" wrapper, since the handshake
    // succeeded.
    EXPECT_EQ("HTTP 500 from " + fake.url() + ": gone", names.error().message);
}
