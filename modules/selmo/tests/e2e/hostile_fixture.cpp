/*
 * Helpers for the hostile end-to-end tests: they run the built binary under a hang limit and time
 * it, build the HTTP replies that fake studios send, and check how each run ends. run_both_modes
 * starts every case twice at once, in JSON mode and in human mode, and returns the results in
 * pairs at 2i and 2i+1. expect_outcome checks one such pair against a Want. The two table runners
 * build each case's options, run the pairs, check every pair, and then optionally compare each
 * case's time with the first case.
 */
#include "selmo_names.hpp"

#include "hostile_fixture.hpp"

#include <algorithm>
#include <future>
#include <memory>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace hostile {

// This is the text libcurl gives for an oversized transfer, behind the prefix a run puts on its
// read failures.
const std::string k_size_limit =
    std::string("read response: ") + curl_easy_strerror(CURLE_FILESIZE_EXCEEDED);

Timed timed_run(const std::vector<std::string>& args, RunOptions options) {
    // Options come by value, so setting the hang limit leaves the caller's copy alone.
    options.limit = k_hang_limit;
    const auto start = Clock::now();
    RunResult run = run_selmo(args, options);
    return {std::move(run), seconds_since(start)};
}

std::vector<Timed> run_both_modes(std::size_t count,
                                  const std::function<std::vector<std::string>(std::size_t)>& args,
                                  const std::function<RunOptions(std::size_t)>& options) {
    std::vector<std::future<Timed>> pending;
    // Task i runs case i/2, in JSON mode when i is even; for example, with count 3, task 4 is case
    // 2 in JSON mode. All tasks start before any is awaited, and results are collected in launch
    // order, so the pairs stay adjacent. The captured references stay valid because every future
    // is finished before the function returns.
    for (std::size_t i = 0; i < 2 * count; ++i) {
        pending.push_back(std::async(std::launch::async, [&, i] {
            std::vector<std::string> words = args(i / 2);
            if (i % 2 == 0) {
                words.emplace_back("--json");
            }
            return timed_run(words, options(i / 2));
        }));
    }
    std::vector<Timed> done;
    for (auto& run : pending) {
        done.push_back(run.get());
    }
    return done;
}

Json only_line(const RunResult& run) {
    // Null unless the output's first newline is its last byte: "{}\n" passes, while "{}" and
    // "{}\n{}\n" do not. Text that does not parse is null as well.
    if (run.out.empty() || run.out.find('\n') != run.out.size() - 1) {
        return nullptr;
    }
    return parse_json(run.out).value_or(Json(nullptr));
}

Json expect_outcome(const Timed& json_mode, const Timed& human_mode, const Want& want) {
    const Json line = only_line(json_mode.run);
    EXPECT_TRUE(line.is_object()) << "stdout: " << json_mode.run.out.substr(0, 400);
    EXPECT_EQ("", json_mode.run.err);
    // Without an object there is nothing more to compare, so the remaining checks are skipped.
    if (!line.is_object()) {
        return line;
    }
    const std::string error = line.value("error", "");
    if (want.ok()) {
        EXPECT_EQ(0, json_mode.run.status);
        EXPECT_EQ(0, human_mode.run.status);
        EXPECT_EQ(true, line.value("ok", false)) << error.substr(0, 400);
        EXPECT_EQ("", human_mode.run.err);
        return line;
    }
    EXPECT_EQ(1, json_mode.run.status);
    // "ok" must be the first key of the object.
    EXPECT_EQ("ok", line.begin().key());
    EXPECT_EQ(false, line.value("ok", true));
    EXPECT_TRUE(error.starts_with(want.prefix)) << error.substr(0, 400);
    // The human form: the same message behind the program's name, one line, nothing on stdout.
    EXPECT_EQ(1, human_mode.run.status);
    EXPECT_EQ("", human_mode.run.out);
    // Human mode may pass bytes through as they came; only their reading is compared.
    const std::string err = repair_utf8(human_mode.run.err);
    EXPECT_TRUE(err.starts_with("brovik-selmo: " + want.prefix)) << err.substr(0, 400);
    // A message that itself holds a newline cannot be one line in human mode, so the one-line
    // check is made only when it has none.
    if (error.find('\n') == std::string::npos) {
        EXPECT_EQ(err.size() - 1, err.find('\n')) << err.substr(0, 400);
    }
    return line;
}

std::string answer_text(const Json& id, const Json& result) {
    return to_text(McpApp::answer(id, result));
}

std::string ok_result() {
    return answer_text(2, McpApp::tool_result("done"));
}

std::string json_reply(std::string_view body, const std::vector<std::string>& extra) {
    return http_reply(200, "application/json", body, extra);
}

std::string sse_reply(std::string_view body) {
    return http_reply(200, "text/event-stream", body);
}

std::string progress_event(int step) {
    return to_text(Json{{"jsonrpc", "2.0"},
                        {"method", "notifications/progress"},
                        {"params", Json{{"progressToken", 2}, {"progress", step}}}});
}

// resize pads with blanks, which keeps the JSON valid; a size below the answer's length cuts the
// answer instead.
std::string reply_of_size(std::size_t size) {
    std::string body = ok_result();
    body.resize(size, ' ');
    return json_reply(body);
}

std::string json_head(std::size_t length, const std::vector<std::string>& extra) {
    // Content-Type comes first, then the caller's extra header lines, ahead of the announced
    // length.
    std::vector<std::string> lines = {"Content-Type: application/json"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return head(200, length, lines);
}

Script send_slowly(const std::string& bytes, std::chrono::milliseconds gap) {
    Script script;
    // One step per byte, each with the pause: 10 bytes at 50 ms make 10 steps over about half a
    // second.
    for (const char c : bytes) {
        script.steps.push_back(Step{.bytes = std::string(1, c), .pause = gap});
    }
    return script;
}

std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string out;
    // The exact final size is reserved: depth 3 with "[", "1" and "]" gives "[[[1]]]", which is 7
    // bytes.
    out.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) {
        out += open;
    }
    out += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        out += close;
    }
    return out;
}

Handler hostile_on(std::string method, std::function<Script()> hostile) {
    const Handler app = McpApp{.tools = {"generate_image_file"}}.handler();
    return [=](const Request& request) {
        // hostile() is called again for each matching request, so every one gets a fresh script.
        return request.method() == method ? hostile() : app(request);
    };
}

namespace {

// The checks `times` asks for on the runs of the table `cases`, two a case as run_both_modes
// gives them.
template <class Cases>
void expect_times(const Cases& cases, const std::vector<Timed>& runs, Times times) {
    // With no cases there is no baseline at index 0 to read.
    if (times == Times::unchecked || cases.empty()) {
        return;
    }
    // A case's time is the slower of its two runs. For example, a baseline of max(0.8, 1.1) = 1.1
    // s lets each later case take up to k_linear × 1.1 s.
    const auto slower = [&](std::size_t i) {
        return std::max(runs[2 * i].seconds, runs[2 * i + 1].seconds);
    };
    const double baseline = slower(0);
    for (std::size_t i = 1; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_LE(slower(i), k_linear * baseline)
            << "the baseline (" << cases[0].name << ") took " << baseline << " s";
    }
}

} // namespace

void expect_server_cases(const std::vector<ServerCase>& cases, Times times) {
    // Each fake is held behind a pointer, so it stays put as the vector grows, and all of them
    // live until the checks are done.
    std::vector<std::unique_ptr<FakeSuite>> fakes;
    for (const auto& c : cases) {
        fakes.push_back(std::make_unique<FakeSuite>(hostile_on(c.method, c.reply)));
    }
    const auto runs = run_both_modes(
        cases.size(), [&](std::size_t i) { return cases[i].args; },
        [&](std::size_t i) {
            RunOptions options;
            // Only the studio's address is set for these runs.
            options.env = {{"BROVIK_SELMO_STUDIO_URL", fakes[i]->url()}};
            return options;
        });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ServerCase& c = cases[i];
        SCOPED_TRACE(c.name);
        Want want = c.want;
        // Only the first "{url}", which is 5 characters long, is replaced with this case's fake
        // address.
        if (const auto at = want.prefix.find("{url}"); at != std::string::npos) {
            want.prefix.replace(at, 5, fakes[i]->url());
        }
        const Json line = expect_outcome(runs[2 * i], runs[2 * i + 1], want);
        // The extra check runs whenever the JSON line is an object, and it is given that case's
        // fake.
        if (c.check && line.is_object()) {
            c.check(line, *fakes[i]);
        }
    }
    expect_times(cases, runs, times);
}

void expect_input_cases(const std::vector<InputCase>& cases,
                        const std::vector<std::pair<std::string, std::string>>& env, Times times) {
    const auto runs = run_both_modes(
        cases.size(), [&](std::size_t i) { return cases[i].args; },
        [&](std::size_t i) {
            RunOptions options = cases[i].options;
            // A case with an environment of its own keeps it whole; the table's environment is not
            // merged into it.
            if (options.env.empty()) {
                options.env = env;
            }
            return options;
        });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        expect_outcome(runs[2 * i], runs[2 * i + 1], cases[i].want);
    }
    expect_times(cases, runs, times);
}

} // namespace hostile
