#pragma once

// Shared pieces of the end-to-end verb tests: two fake applications, the environment that
// points the built binary at them, and table runners for the calls and usage errors.

#include "selmo_names.hpp"

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "every_verb.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"
#include "temp_file.hpp"

namespace verb_checks {

// What each application lists unless a test says otherwise: the studio every tool of its own
// and "stitch_video" (whose home it is), the editor the routable tools whose home it is.
inline const std::vector<std::string> k_studio_tools = {
    "generate_image_file",  "generate_video_file", "generate_music_file", "text_to_speech",
    "text_to_speech_local", "render_storyboard",   "draft_storyboard",    "project_save",
    "project_list",         "project_open",        "list_gallery",        "import_media",
    "stitch_video",
};
inline const std::vector<std::string> k_editor_tools = {"render_video", "edit_video_clip",
                                                        "get_audio_duration"};

// The environment that sends the binary to these two endpoints and nowhere else.
inline RunOptions pointing_at(const std::string& studio_url, const std::string& editor_url,
                              std::optional<std::string> input = std::nullopt) {
    RunOptions options;
    options.env = {{"BROVIK_SELMO_STUDIO_URL", studio_url},
                   {"BROVIK_SELMO_EDITOR_URL", editor_url}};
    options.input = std::move(input);
    return options;
}

// Both applications up, each a recording fake.
struct Apps {
    FakeSuite studio;
    FakeSuite editor;

    explicit Apps(const McpApp& studio_app = McpApp{.tools = k_studio_tools},
                  const McpApp& editor_app = McpApp{.tools = k_editor_tools})
        : studio(studio_app.handler()), editor(editor_app.handler()) {}

    RunOptions options(std::optional<std::string> input = std::nullopt) const {
        return pointing_at(studio.url(), editor.url(), std::move(input));
    }
    RunResult run(const std::vector<std::string>& args,
                  std::optional<std::string> input = std::nullopt) const {
        return run_selmo(args, options(std::move(input)));
    }
    int connections() const { return studio.connections() + editor.connections(); }
};

// The "params" of the one tools/call that `suite` received, as compact JSON text, or a note
// saying how many calls arrived when that is not exactly one.
inline std::string sent_call(const FakeSuite& suite) {
    const auto calls = suite.requests("tools/call");
    if (calls.size() != 1) {
        return std::to_string(calls.size()) + " tools/call requests";
    }
    return to_text(calls.front().json()["params"]);
}

// An application whose every tool call fails with `text`.
inline McpApp failing(std::vector<std::string> tools, std::string text) {
    return McpApp{.tools = std::move(tools), .on_call = [text](const std::string&, const Json&) {
                      return McpApp::tool_result(text, nullptr, true);
                  }};
}

// An application whose every tool call succeeds with `text` and `structured`.
inline McpApp answering(std::vector<std::string> tools, std::string text, Json structured) {
    return McpApp{.tools = std::move(tools),
                  .on_call = [text, structured](const std::string&, const Json&) {
                      return McpApp::tool_result(text, structured);
                  }};
}

enum class Served { studio, editor };

struct CallCase {
    std::vector<std::string> args;
    std::string want; // the tools/call params: {"name":...,"arguments":...}
    std::optional<std::string> input = std::nullopt;
};

// Runs `run(i)` for every i below `count` at once and returns the results in order. Most of a
// run is the process starting, so a table of cases takes about as long as its slowest case.
template <class Run> std::vector<RunResult> run_all(std::size_t count, Run run) {
    std::vector<std::future<RunResult>> pending;
    for (std::size_t i = 0; i < count; ++i) {
        pending.push_back(std::async(std::launch::async, run, i));
    }
    std::vector<RunResult> results;
    for (auto& result : pending) {
        results.push_back(result.get());
    }
    return results;
}

// Fresh applications for each of `count` cases.
inline std::vector<std::unique_ptr<Apps>> fresh_apps(std::size_t count) {
    std::vector<std::unique_ptr<Apps>> apps;
    for (std::size_t i = 0; i < count; ++i) {
        apps.push_back(std::make_unique<Apps>());
    }
    return apps;
}

// Runs every case against fresh applications: the run succeeds and prints the path the fake
// hands back, the application `where` receives exactly the wanted call, and the other one is
// never contacted.
inline void expect_calls(Served where, const std::vector<CallCase>& cases) {
    const auto apps = fresh_apps(cases.size());
    const auto runs = run_all(
        cases.size(), [&](std::size_t i) { return apps[i]->run(cases[i].args, cases[i].input); });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(cases[i].args));
        const FakeSuite& served = where == Served::studio ? apps[i]->studio : apps[i]->editor;
        const FakeSuite& other = where == Served::studio ? apps[i]->editor : apps[i]->studio;
        EXPECT_EQ(cases[i].want, sent_call(served));
        EXPECT_EQ(0, other.connections());
        const Json sent = parse_json(cases[i].want).value_or(Json());
        EXPECT_EQ("/out/" + sent.value("name", "") + ".bin\n", runs[i].out);
        EXPECT_EQ("", runs[i].err);
        EXPECT_EQ(0, runs[i].status);
    }
}

struct UsageCase {
    std::vector<std::string> args;
    std::string message;
    std::optional<std::string> input = std::nullopt;
};

// Every case fails with exactly its message, in human form, before any connection.
inline void expect_usage_errors(const std::vector<UsageCase>& cases) {
    const auto apps = fresh_apps(cases.size());
    const auto runs = run_all(
        cases.size(), [&](std::size_t i) { return apps[i]->run(cases[i].args, cases[i].input); });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(cases[i].args));
        EXPECT_EQ("", runs[i].out);
        EXPECT_EQ("brovik-selmo: " + cases[i].message + "\n", runs[i].err);
        EXPECT_EQ(1, runs[i].status);
        EXPECT_EQ(0, apps[i]->connections());
    }
}

} // namespace verb_checks
