// Hostile input from the person at the keyboard, through the built binary: documents that are
// too much, past their bound or huge and broken, and arguments and environment that are not
// usable. Whatever a person hands over, a run ends in bounded time with exactly one line (JSON
// on standard output, or the human line on standard error) and a clear message, never a crash,
// a hang or a runaway allocation.

#include "selmo_names.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "fake_suite.hpp"
#include "hostile_fixture.hpp"
#include "run_binary.hpp"
#include "verbs_fixture.hpp"

using namespace hostile;

namespace {

std::string temp_dir() {
    std::string pattern = testing::TempDir() + "selmo-hostile-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : testing::TempDir();
}

} // namespace

TEST(HostileInput, DocumentsThatAreTooMuch) {
    // The fake reads a big request without parsing it: it answers the one call there is.
    const Handler app = McpApp{.tools = {"render_storyboard"}}.handler();
    FakeSuite studio([&](const Request& request) {
        return request.body.size() > k_mib ? send(json_reply(ok_result())) : app(request);
    });
    const std::string closed = closed_url();
    const std::vector<std::pair<std::string, std::string>> env = {
        {"BROVIK_SELMO_STUDIO_URL", studio.url()}, {"BROVIK_SELMO_EDITOR_URL", closed}};

    const std::string huge = R"({"scenes":[],"note":")" + std::string(50 * k_mib, 'a') + R"("})";
    const verb_checks::TempFile huge_storyboard(huge);
    const verb_checks::TempFile deep_storyboard(nested(100'000, "[", "", "]"));
    const verb_checks::TempFile deep_timeline(nested(100'000, R"({"a":)", "1", "}"));
    const verb_checks::TempFile nul_inside(std::string("{\"a\":\"x\0y\"}", 11));
    const std::string folder = temp_dir();
    const std::string not_utf8_path = folder + "/\xff.json";

    RunOptions stdin_closed;
    stdin_closed.env = env;
    stdin_closed.close_stdin = true;

    expect_input_cases(
        {
            {"storyboard of 50 MiB, sent",
             {"render", huge_storyboard.path(), "--timeout", "120"},
             {""}},
            {"storyboard nested 100,000 deep",
             {"render", deep_storyboard.path()},
             {"input is not valid JSON: nesting deeper than 512 levels"}},
            {"timeline nested 100,000 deep",
             {"compose", deep_timeline.path()},
             {"input is not valid JSON: nesting deeper than 512 levels"}},
            {"NUL inside a string", {"compose", nul_inside.path()}, {"input is not valid JSON: "}},
            {"a directory as the path",
             {"render", folder},
             {"read " + folder + ": " + std::strerror(EISDIR)}},
            {"standard input closed, storyboard",
             {"render"},
             {std::string("stdin: ") + std::strerror(EBADF)},
             stdin_closed},
            {"standard input closed, timeline",
             {"compose", "-"},
             {std::string("stdin: ") + std::strerror(EBADF)},
             stdin_closed},
            {"a path that is not UTF-8",
             {"render", not_utf8_path},
             {"read " + folder + "/" + k_replacement + ".json: " + std::strerror(ENOENT)}},
        },
        env);
    ::rmdir(folder.c_str());

    // The big storyboard reached the studio whole, as text, in both runs. (Compared as bytes:
    // reading 100 MB requests back as JSON would take longer than the runs.)
    const std::string sent = "\"storyboard_json\":" + to_text(Json(huge));
    int big_calls = 0;
    for (const auto& request : studio.requests()) {
        if (request.body.size() > k_mib) {
            ++big_calls;
            EXPECT_NE(std::string::npos, request.body.find(sent));
        }
    }
    EXPECT_EQ(2, big_calls);
}

TEST(HostileInput, DocumentsPastTheirBound) {
    FakeSuite editor(McpApp{.tools = {"render_video"}}.handler());
    const std::vector<std::pair<std::string, std::string>> env = {
        {"BROVIK_SELMO_STUDIO_URL", closed_url()}, {"BROVIK_SELMO_EDITOR_URL", editor.url()}};
    // A runaway read would fail inside this limit instead of taking the machine's memory. (The
    // sanitizers reserve more address space than any limit would leave; macOS does not enforce
    // the limit.)
    const auto limited = [&](std::size_t mib,
                             std::optional<std::string> stdin_path = std::nullopt) {
        RunOptions options{.env = env};
#if !defined(SELMO_SLOW_BUILD) && defined(__linux__)
        options.address_space = mib * k_mib;
#else
        (void)mib;
#endif
        options.stdin_path = std::move(stdin_path);
        return options;
    };
    const std::string too_large = "the document is larger than 64 MiB";
    const verb_checks::TempFile past_bound(R"({"clips":[],"note":")" +
                                           std::string(64 * k_mib, 'n') + R"("})");
    const verb_checks::TempFile at_bound("{}" + std::string(64 * k_mib - 2, ' '));
    // Two million members: its reading needs more memory than 150 MiB leaves.
    std::string many = "{";
    for (int i = 0; i < 2'000'000; ++i) {
        many += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\":1";
    }
    const verb_checks::TempFile crowded(many + "}");
    std::vector<InputCase> cases = {
        {"compose /dev/zero",
         {"compose", "/dev/zero", "--app", "editor"},
         {"read /dev/zero: " + too_large},
         limited(2048)},
        {"render /dev/urandom",
         {"render", "/dev/urandom"},
         {"read /dev/urandom: " + too_large},
         limited(2048)},
        {"project save from /dev/zero on standard input",
         {"project", "save", "-", "--name", "n"},
         {"stdin: " + too_large},
         limited(2048, "/dev/zero")},
        {"a file one string past the bound",
         {"compose", past_bound.path(), "--app", "editor"},
         {"read " + past_bound.path() + ": " + too_large},
         limited(2048)},
        {"a file of exactly 64 MiB",
         {"compose", at_bound.path(), "--app", "editor"},
         {""},
         limited(2048)},
    };
#if !defined(SELMO_SLOW_BUILD) && defined(__linux__)
    cases.push_back({"a document there is no memory for",
                     {"compose", crowded.path(), "--app", "editor"},
                     {"read " + crowded.path() + ": " + std::strerror(ENOMEM)},
                     limited(150)});
#endif
    expect_input_cases(cases, env);
}

TEST(HostileInput, RefusalOfAHugeDocumentIsOneShortLine) {
    // Timelines of 50 MiB. The JSON library's description of a fault quotes the last token it
    // read, which may be the whole document: blanks before an "x", or a string that never closes.
    const verb_checks::TempFile blanks(std::string(50 * k_mib, ' ') + "x");
    const verb_checks::TempFile unterminated(R"({"clips":")" + std::string(50 * k_mib, 'c'));
    // The baseline, beside them: a sound timeline of the same size, read whole and sent nowhere.
    const verb_checks::TempFile sound(std::string(50 * k_mib, ' ') + "{}");
    const std::string closed = closed_url();
    const RunOptions options{
        .env = {{"BROVIK_SELMO_STUDIO_URL", closed}, {"BROVIK_SELMO_EDITOR_URL", closed}}};
    auto json_mode = std::async(std::launch::async, [&] {
        return timed_run({"compose", blanks.path(), "--json"}, options);
    });
    auto baseline = std::async(std::launch::async, [&] {
        return timed_run({"compose", sound.path(), "--json"}, options);
    });
    const Timed human_mode = timed_run({"compose", unterminated.path()}, options);
    const Timed simple = baseline.get();
    EXPECT_EQ(1, simple.run.status);
    EXPECT_NE(std::string::npos, simple.run.out.find("not reachable")) << simple.run.out;
    for (const Timed& run : {json_mode.get(), human_mode}) {
        const std::string& line = run.run.out.empty() ? run.run.err : run.run.out;
        EXPECT_EQ(1, run.run.status);
        EXPECT_LT(line.size(), 1024u) << line.substr(0, 200);
        EXPECT_EQ(line.size() - 1, line.find('\n')) << line.substr(0, 200);
        EXPECT_NE(std::string::npos, line.find("input is not valid JSON: ")) << line.substr(0, 200);
        EXPECT_LE(run.seconds, k_linear * simple.seconds)
            << "the sound timeline took " << simple.seconds << " s";
    }
}

TEST(HostileInput, ArgumentsAndEnvironmentThatAreNotUsable) {
    const verb_checks::Apps apps;
    const std::string port = std::to_string(apps.studio.port());
    const std::string closed = std::to_string(closed_port());
    const auto studio_at = [&](std::string url) {
        return RunOptions{.env = {{"BROVIK_SELMO_STUDIO_URL", std::move(url)}}};
    };
    expect_input_cases(
        {
            {"a verb that is not UTF-8",
             {"\xff\xfe"},
             {"unknown verb '" + k_replacement + k_replacement + "'"}},
            {"a prompt that is not UTF-8", {"image", "a\xff", "--timeout", "5"}, {}},
            {"a URL with a space",
             {"image", "x"},
             {"the studio suite is not reachable (http://127.0.0.1:" + port + "/m cp: "},
             studio_at("http://127.0.0.1:" + port + "/m cp")},
            {"a URL with a blank in front",
             {"image", "x"},
             {"the studio suite is not reachable ( http://127.0.0.1:" + port + "/mcp: "},
             studio_at(" http://127.0.0.1:" + port + "/mcp")},
            {"a URL that is only words",
             {"image", "x"},
             {"the studio suite is not reachable (not a url: "},
             studio_at("not a url")},
            {"a URL without a scheme, nothing listening",
             {"image", "x"},
             {"the studio suite is not reachable (127.0.0.1:" + closed + "/mcp: "},
             studio_at("127.0.0.1:" + closed + "/mcp")},
            // libcurl would guess http:// here; nothing is sent to a URL that names no scheme.
            {"a URL without a scheme, the studio listening",
             {"image", "x"},
             {"the studio suite is not reachable (127.0.0.1:" + port + "/mcp: "},
             studio_at("127.0.0.1:" + port + "/mcp")},
        },
        apps.options().env);
    // The prompt went out with the bad byte replaced, in both runs.
    std::vector<std::string> prompts;
    for (const auto& call : apps.studio.requests("tools/call")) {
        prompts.push_back(call.json()["params"]["arguments"].value("prompt", ""));
    }
    std::ranges::sort(prompts);
    EXPECT_EQ((std::vector<std::string>{"a" + k_replacement, "a" + k_replacement}), prompts);
}
