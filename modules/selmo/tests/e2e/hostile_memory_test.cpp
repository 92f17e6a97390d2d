// What a peer can make the client hold, through the built binary: whatever shape the replies
// take, a run's peak memory stays within four times the size limit of one message above what a
// plain run takes. Each run is limited in address space, so that a fault fails the run instead
// of exhausting the machine, and the runs go one at a time, so that each is measured alone.

#include "selmo_names.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include "hostile_fixture.hpp"

using namespace hostile;

namespace {

// What a run may take above a plain one.
constexpr long k_allowance_kib = 4 * static_cast<long>(k_body_limit / 1024);

RunOptions limited(const FakeSuite& studio, const std::string& editor_url) {
    RunOptions options;
    options.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()},
                   {"BROVIK_SELMO_EDITOR_URL", editor_url}};
#ifndef SELMO_SLOW_BUILD
    // The sanitizers reserve terabytes of address space up front; there, RSS alone is checked.
    options.address_space = std::size_t{1} << 30;
#endif
    options.limit = std::chrono::minutes(3);
    return options;
}

// The page a listing request asks for: its cursor starts with the number of the page before.
int page_asked(const Json& message) {
    if (const auto params = message.find("params"); params != message.end()) {
        if (const auto cursor = params->find("cursor");
            cursor != params->end() && cursor->is_string()) {
            return std::stoi(cursor->get<std::string>().substr(0, 8)) + 1;
        }
    }
    return 0;
}

// A listing page whose cursor is megabytes long: page `n` of `pages`, each cursor different.
std::string listing_page(const Request& request, int pages) {
    const Json message = request.json();
    const int page = page_asked(message);
    Json result = Json::object();
    result["tools"] = Json::array();
    result["tools"].push_back(Json{{"name", page == 0 ? "stitch_video" : "page_tool"}});
    if (page + 1 < pages) {
        std::string cursor = std::to_string(100'000'000 + page).substr(1);
        cursor.resize(9 * k_mib, static_cast<char>('a' + page % 26));
        result["nextCursor"] = std::move(cursor);
    }
    return json_reply(answer_text(message["id"], result));
}

// A listing page advertising a tool whose name is megabytes long, a different one on each of
// `pages` pages; the tool asked for is on the last.
std::string page_of_long_names(const Request& request, int pages) {
    const Json message = request.json();
    const int page = page_asked(message);
    Json result = Json::object();
    result["tools"] = Json::array();
    std::string name(9 * k_mib, static_cast<char>('a' + page % 26));
    result["tools"].push_back(Json{{"name", std::move(name)}});
    if (page + 1 < pages) {
        result["nextCursor"] = std::to_string(100'000'000 + page).substr(1);
    } else {
        result["tools"].push_back(Json{{"name", "stitch_video"}});
    }
    return json_reply(answer_text(message["id"], result));
}

// An event of `lines` data lines, each holding `each`, before the answer.
std::string many_lines_then_answer(std::size_t lines, const std::string& each) {
    std::string body;
    const std::string line = "data:" + each + "\n";
    body.reserve(lines * line.size() + 1024);
    for (std::size_t i = 0; i < lines; ++i) {
        body += line;
    }
    return body + "\nevent: message\ndata: " + ok_result() + "\n\n";
}

// The answer spread over an event's data lines, most of them empty.
std::string answer_over_lines(std::size_t lines) {
    std::string body = "data: {\"jsonrpc\":\"2.0\",\"id\":2,\n";
    body.reserve(lines * 6 + 1024);
    for (std::size_t i = 0; i < lines; ++i) {
        body += "data:\n";
    }
    return body + "data: \"result\":" + to_text(McpApp::tool_result("done")) + "}\n\n";
}

// A tool's structured content of many values of one shape, `item(i)` for the i-th, made as
// large as fits in `size` bytes: as sent, and as the program writes it (compact).
struct Shape {
    const char* name;
    std::string sent;
    std::string written;
};

Shape shape_of(const char* name, std::size_t size, char open, std::string_view gap,
               const std::function<std::string(std::size_t, bool compact)>& item,
               std::size_t most = std::string::npos) {
    Shape shape{.name = name, .sent = std::string(1, open), .written = std::string(1, open)};
    for (std::size_t i = 0; i < most; ++i) {
        const std::string sent = item(i, false);
        if (shape.sent.size() + gap.size() + sent.size() + 1 > size) {
            break;
        }
        if (i > 0) {
            shape.sent += gap;
            shape.written += ',';
        }
        shape.sent += sent;
        shape.written += item(i, true);
    }
    shape.sent += open == '[' ? ']' : '}';
    shape.written += open == '[' ? ']' : '}';
    return shape;
}

// The shapes structured content takes, each made of `size` bytes or a little less when asked.
struct ShapeMaker {
    const char* name;
    std::function<Shape(std::size_t size)> make;
};

std::vector<ShapeMaker> shapes() {
    const auto same = [](std::string text) { return [text](std::size_t, bool) { return text; }; };
    const auto gallery = [](std::size_t i, bool compact) {
        const std::string n = std::to_string(i);
        const std::string colon = compact ? ":" : ": ";
        const std::string comma = compact ? "," : ", ";
        return "{\"id\"" + colon + "\"g" + n + "\"" + comma + "\"type\"" + colon + "\"image\"" +
               comma + "\"path\"" + colon + "\"/media/g" + n + ".png\"" + comma + "\"w\"" + colon +
               "1024" + comma + "\"h\"" + colon + "768" + comma + "\"note\"" + colon + "\"x\"}";
    };
    const auto of = [](const char* name, char open, std::string gap,
                       std::function<std::string(std::size_t, bool)> item,
                       std::size_t most = std::string::npos) {
        return ShapeMaker{
            name, [=](std::size_t size) { return shape_of(name, size, open, gap, item, most); }};
    };
    return {
        of("tiny objects", '[', ",", same(R"({"a":1})")),
        of("single zeros", '[', ",", same("0")),
        of("numbers of six digits", '[', ",",
           [](std::size_t i, bool) { return std::to_string(100'000 + i * 7919 % 900'000); }),
        of("short strings", '[', ",",
           [](std::size_t i, bool) { return "\"s" + std::to_string(i) + "\""; }),
        of("gallery items", '[', ",", [=](std::size_t i, bool) { return gallery(i, true); }),
        of("gallery items with blanks", '[', ", ", gallery),
        of(
            "an object of 400,000 members", '{', ",",
            [](std::size_t i, bool) {
                return "\"k" + std::to_string(i) + "\":" + std::to_string(i);
            },
            400'000),
        // One long text, with escapes and a character beyond ASCII, which is written as it is.
        ShapeMaker{"one long text",
                   [](std::size_t size) {
                       std::string sent = "{\"log\": \"";
                       std::string written = "{\"log\":\"";
                       const std::string line = "line with \\\"escapes\\\" and ";
                       while (sent.size() + line.size() + 16 < size) {
                           sent += line + "\\u00e9 ";
                           written += line + "\xc3\xa9 ";
                       }
                       return Shape{.name = "one long text",
                                    .sent = sent + "\"}",
                                    .written = written + "\"}"};
                   }},
    };
}

} // namespace

TEST(HostileMemory, AReplyCostsAtMostFiveTimesItsBodyWhateverItHolds) {
#ifdef __GLIBC__
    // See OneMessageBoundsWhatARunHolds: the fake's buffers go back to the system once freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    // The structured content of a reply near the size limit, the envelope and an event's framing
    // besides.
    constexpr std::size_t k_shape_size = k_body_limit - 4096;
    const std::string editor = closed_url();
    const Handler plain = McpApp{.tools = {"generate_image_file"}}.handler();
    // Each shape is made while its run goes: made beforehand, this process's memory would count
    // in the run's (see OneMessageBoundsWhatARunHolds).
    for (const ShapeMaker& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        for (const bool event : {false, true}) {
#ifdef SELMO_SLOW_BUILD
            if (event) {
                continue; // (only the outcome counts there, which the event's road shares)
            }
#endif
            SCOPED_TRACE(event ? "an event" : "a JSON body");
            std::size_t body_size = 0;
            std::string written;
            FakeSuite studio([&](const Request& r) {
                if (r.method() != "tools/call") {
                    return plain(r);
                }
                // Made once the run has started, so that the run's peak does not count it.
                Shape made = shape.make(k_shape_size);
                written = std::move(made.written);
                const std::string message =
                    R"({"jsonrpc":"2.0","id":)" + to_text(r.json()["id"]) +
                    R"(,"result":{"content":[{"type":"text","text":"ok"}],"structuredContent":)" +
                    made.sent + "}}";
                body_size = message.size();
                return send(event ? sse_reply("data: " + message + "\n\n") : json_reply(message));
            });
            const RunResult run =
                run_selmo({"image", "x", "--json", "--timeout", "120"}, limited(studio, editor));
            ASSERT_EQ(0, run.status) << run.out.substr(0, 300) << run.err.substr(0, 300);
            EXPECT_TRUE(run.out ==
                        R"({"ok":true,"suite":"studio","tool":"generate_image_file","text":"ok",)"
                        R"("structured":)" +
                            written + "}\n")
                << run.out.substr(0, 300);
#ifndef SELMO_SLOW_BUILD
            constexpr long k_most_per_body = 5;
            ASSERT_GT(body_size, 0u);
            EXPECT_LE(run.peak_kib * 1024, k_most_per_body * static_cast<long>(body_size))
                << run.peak_kib << " KiB for " << body_size << " bytes";
#endif
        }
    }
}

TEST(HostileMemory, OneMessageBoundsWhatARunHolds) {
#ifdef __GLIBC__
    // A child's peak counts what this process held when it forked it (Linux carries the memory of
    // the forked copy over exec), so large buffers the fakes free must go back to the system at
    // once: glibc would otherwise raise its mmap threshold and keep them.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    const std::string editor = closed_url();
    const auto big_text = [] { return std::string(k_body_limit - 4096, 't'); };
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string method; // the request that meets the hostile reply
        std::function<Script(const Request&)> reply;
        std::string error; // the message's start; empty for a run that succeeds
    } k_cases[] = {
        {"a routed listing of 16 pages, each with a 9 MiB cursor",
         {"stitch", "a.png"},
         "tools/list",
         [](const Request& r) { return send(listing_page(r, 16)); },
         ""},
        {"a routed listing of 16 pages, each with 9 MiB of tool names",
         {"stitch", "a.png"},
         "tools/list",
         [](const Request& r) { return send(page_of_long_names(r, 16)); },
         ""},
        {"one event of 1.3 million data lines before the answer",
         {"image", "x"},
         "tools/call",
         [](const Request&) { return send(sse_reply(many_lines_then_answer(1'300'000, "1"))); },
         ""},
        {"the answer spread over 1.3 million data lines",
         {"image", "x"},
         "tools/call",
         [](const Request&) { return send(sse_reply(answer_over_lines(1'300'000))); },
         ""},
        {"an answer of nearly 10 MiB on one data line",
         {"image", "x"},
         "tools/call",
         [&](const Request&) {
             return send(
                 sse_reply("data: " + answer_text(2, McpApp::tool_result(big_text())) + "\n\n"));
         },
         ""},
        {"a JSON body of nearly 10 MiB",
         {"image", "x"},
         "tools/call",
         [&](const Request&) {
             return send(json_reply(answer_text(2, McpApp::tool_result(big_text()))));
         },
         ""},
        {"a JSON body past the limit",
         {"image", "x"},
         "tools/call",
         [](const Request&) { return send(reply_of_size(k_body_limit + 1)); },
         k_size_limit},
    };
    const Handler plain = McpApp{.tools = {"generate_image_file", "stitch_video"}}.handler();
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        for (const bool json : {true, false}) {
            SCOPED_TRACE(json ? "--json" : "human");
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--timeout", "120"});
            if (json) {
                args.emplace_back("--json");
            }
#ifndef SELMO_SLOW_BUILD
            // A plain run, started as the case's run is: the base it is measured against.
            long base_kib = 0;
            {
                FakeSuite studio(plain);
                const RunResult base = run_selmo(args, limited(studio, editor));
                ASSERT_EQ(0, base.status) << base.out << base.err;
                base_kib = base.peak_kib;
                ASSERT_GT(base_kib, 0);
            }
#endif
            // Each run has fakes of its own: what they recorded is gone before the next starts.
            FakeSuite studio(
                [&](const Request& r) { return r.method() == c.method ? c.reply(r) : plain(r); });
            const RunResult run = run_selmo(args, limited(studio, editor));
            if (c.error.empty()) {
                EXPECT_EQ(0, run.status) << run.out.substr(0, 300) << run.err.substr(0, 300);
            } else {
                EXPECT_EQ(1, run.status);
                const std::string said = json ? run.out : run.err;
                EXPECT_NE(std::string::npos, said.find(c.error)) << said.substr(0, 300);
            }
#ifndef SELMO_SLOW_BUILD
            // (The sanitizers hold freed memory back for a while; there only the outcome counts.)
            EXPECT_LE(run.peak_kib, base_kib + k_allowance_kib) << "base " << base_kib << " KiB";
#endif
        }
    }
}
