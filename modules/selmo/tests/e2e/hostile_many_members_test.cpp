// Hostile JSON of very many members, through the built binary: replies, events and documents
// of hundreds of thousands of members are read in bounded time, and a status listing of a
// huge schema fits inside the status report's time-out.

#include "selmo_names.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_suite.hpp"
#include "hostile_fixture.hpp"
#include "run_binary.hpp"
#include "verbs_fixture.hpp"

using namespace hostile;

namespace {

// An object of `count` members whose names are the hexadecimal numbers below `names`, in turn:
// {"0":0,"1":1,...}. With 800,000 distinct names it comes to about 8 MB.
std::string many_members(std::size_t count, std::size_t names) {
    std::string text = "{";
    text.reserve(count * 10 + 2);
    char member[32];
    for (std::size_t i = 0; i < count; ++i) {
        const int n = std::snprintf(member, sizeof member, "%s\"%zx\":%zu", i == 0 ? "" : ",",
                                    i % names, i % 10);
        text.append(member, static_cast<std::size_t>(n));
    }
    return text + "}";
}

std::string structured_reply(const std::string& structured) {
    return R"({"jsonrpc":"2.0","id":2,"result":{"content":[],"structuredContent":)" + structured +
           "}}";
}

// An object of one member whose string makes it `size` bytes long: the same size on the simple
// path, the baseline that many members are timed against.
std::string one_member(std::size_t size) {
    return R"({"s":")" + std::string(size - 8, 's') + R"("})";
}

} // namespace

// A reader that looks each member up before storing it takes minutes over objects this large,
// hundreds of times as long as one long member of the same size; one that does not takes a few
// times as long.
TEST(HostileManyMembers, ObjectsOfVeryManyMembers) {
    const std::string distinct = many_members(800'000, 800'000);
    const std::string twice = many_members(800'000, 400'000);
    ASSERT_LT(structured_reply(distinct).size(), k_body_limit);
    const std::vector<std::string> args = {"image", "x", "--timeout", "60"};
    expect_server_cases(
        {
            {"one member of the same size",
             "tools/call",
             [&] { return send(json_reply(structured_reply(one_member(distinct.size())))); },
             {""},
             args},
            {"800,000 members",
             "tools/call",
             [&] { return send(json_reply(structured_reply(distinct))); },
             {""},
             args,
             [](const Json& line, const FakeSuite&) {
                 const Json structured = line.value("structured", Json());
                 EXPECT_EQ(800'000u, structured.size());
                 EXPECT_EQ(9, structured.value("c34ff", -1));
             }},
            {"800,000 members, each name twice",
             "tools/call",
             [&] { return send(json_reply(structured_reply(twice))); },
             {""},
             args,
             [](const Json& line, const FakeSuite&) {
                 // A repeated name keeps its first place and takes its last value.
                 const Json structured = line.value("structured", Json());
                 EXPECT_EQ(400'000u, structured.size());
                 EXPECT_EQ("0", structured.begin().key());
                 EXPECT_EQ(0, structured.value("0", -1));
                 EXPECT_EQ(1, structured.value("1", -1));
                 EXPECT_EQ(9, structured.value("61a7f", -1));
             }},
            {"800,000 members and a fault at the very end",
             "tools/call",
             [&] {
                 std::string body = structured_reply(distinct);
                 body.back() = 'x';
                 return send(json_reply(body));
             },
             {"response is not JSON (parse error at line 1, column "},
             args},
            {"800,000 members in an event",
             "tools/call",
             [&] { return send(sse_reply("data: " + structured_reply(distinct) + "\n\n")); },
             {""},
             args,
             [](const Json& line, const FakeSuite&) {
                 EXPECT_EQ(800'000u, line.value("structured", Json()).size());
             }},
        },
        Times::linear_to_first);

    // The same through a document: a timeline of 800,000 members, whole and cut short.
    const std::string closed = closed_url();
    FakeSuite editor(McpApp{.tools = {"render_video"}}.handler());
    const verb_checks::TempFile simple(one_member(distinct.size()));
    const verb_checks::TempFile whole(distinct);
    const verb_checks::TempFile faulty(distinct.substr(0, distinct.size() - 1) + "]");
    expect_input_cases(
        {
            {"timeline of one member of the same size",
             {"compose", simple.path(), "--app", "editor", "--timeout", "60"},
             {""}},
            {"timeline of 800,000 members",
             {"compose", whole.path(), "--app", "editor", "--timeout", "60"},
             {""}},
            {"timeline of 800,000 members and a fault at the very end",
             {"compose", faulty.path(), "--app", "editor"},
             {"input is not valid JSON: parse error at line 1, column "}},
        },
        {{"BROVIK_SELMO_STUDIO_URL", closed}, {"BROVIK_SELMO_EDITOR_URL", editor.url()}},
        Times::linear_to_first);
    const auto calls = editor.requests("tools/call");
    ASSERT_EQ(4u, calls.size()); // the baseline and the whole timeline, in both modes
    for (const auto& call : calls) {
        if (!call.json()["params"]["arguments"].contains("s")) {
            EXPECT_EQ(800'000u + 4, call.json()["params"]["arguments"].size());
        }
    }
}

// The status report lists tools with a 3-second time-out; reading a listing must fit inside it
// whatever the listing holds. That time-out is the bound: a listing read too slowly shows the
// studio as down.
TEST(HostileManyMembers, StatusWithAToolOfAHugeSchema) {
    // Written as text: building it as a value would look every property up as it is added.
    std::string properties = "{";
    for (int i = 0; i < 150'000; ++i) {
        properties += (i == 0 ? "\"p" : ",\"p") + std::to_string(i) + R"(":{"type":"string"})";
    }
    properties += "}";
    const std::string listing =
        R"({"jsonrpc":"2.0","id":2,"result":{"tools":[{"name":"generate_image_file",)"
        R"("inputSchema":{"type":"object","properties":)" +
        properties + "}}]}}";
    const Handler app = McpApp{.tools = {"generate_image_file"}}.handler();
    FakeSuite studio([&](const Request& request) {
        return request.method() == "tools/list" ? send(json_reply(listing)) : app(request);
    });
    RunOptions options;
    options.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()},
                   {"BROVIK_SELMO_EDITOR_URL", closed_url()}};
    const Timed run = timed_run({"status", "--json"}, options);
    EXPECT_EQ(0, run.run.status) << run.run.err;
    const Json report = parse_json(run.run.out).value_or(Json());
    EXPECT_EQ(true, report["studio"].value("up", false)) << run.run.out.substr(0, 400);
}
