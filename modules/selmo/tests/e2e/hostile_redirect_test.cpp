// Redirections a hostile application spells oddly, through the built binary: whatever the
// status line looks like, the request never leaves the application's origin (another port,
// another loopback address), at any step of a run and in both output modes.

#include "selmo_names.hpp"

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostile_fixture.hpp"

using namespace hostile;

namespace {

// Status lines that libcurl reads as a redirection, whatever a stricter reader makes of them.
const std::vector<std::string> k_status_lines = {
    "HTTP/1.1 307 T", "HTTP/1.1  307 T", "HTTP/1.1 \t307",  "HTTP/2  307",      "HTTP/2 0307",
    "HTTP/2 +307",    "HTTP/1.1 308 P",  "HTTP/1.0  302 F", "HTTP/1.1   303 S", "HTTP/1.1 301\t",
};

// A listener that must see nothing: a whole application, so that a request that got there
// would be answered and the run would look like a success.
struct Elsewhere {
    std::string name;
    std::unique_ptr<FakeSuite> fake;
};

// The application a stray request would find: it answers every JSON-RPC request as the studio
// would, and anything else (a GET, a DELETE) with an empty success.
Handler stray_app() {
    const Handler app = McpApp{.tools = {"generate_image_file"}}.handler();
    return [app](const Request& r) {
        return r.json().is_object() ? app(r) : send(http_reply(200, "application/json", "{}"));
    };
}

std::vector<Elsewhere> elsewheres() {
    std::vector<Elsewhere> out;
    out.push_back({"another port", std::make_unique<FakeSuite>(stray_app())});
    // Linux answers on all of 127.0.0.0/8; macOS configures 127.0.0.1 alone.
    auto other_address = std::make_unique<FakeSuite>(stray_app(), "127.0.0.2");
    if (other_address->port() != 0) {
        out.push_back({"another loopback address", std::move(other_address)});
    }
    return out;
}

// The reply that sends the request to `where`, with `status_line`.
Script redirect(const std::string& status_line, const std::string& where) {
    return send(status_line + "\r\nLocation: " + where + "\r\nContent-Length: 0\r\n\r\n");
}

bool is_delete(const Request& request) {
    return request.request_line.starts_with("DELETE ");
}

// Every spelling against every listener elsewhere, `hostile` answering the one request under
// test; returns the applications, and the spelling and target of each, in the order of runs.
struct Grid {
    std::vector<std::unique_ptr<FakeSuite>> fakes;
    std::vector<std::string> names;
    std::vector<std::string> targets;
};

Grid grid(const std::vector<Elsewhere>& targets,
          const std::function<Handler(const std::string& status_line, const std::string& where)>&
              handler) {
    Grid out;
    for (const auto& target : targets) {
        for (const auto& line : k_status_lines) {
            out.fakes.push_back(std::make_unique<FakeSuite>(handler(line, target.fake->url())));
            out.names.push_back(target.name + ", \"" + line + "\"");
            out.targets.push_back(target.fake->url());
        }
    }
    return out;
}

RunOptions studio_only(const FakeSuite& studio) {
    RunOptions options;
    options.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()},
                   {"BROVIK_SELMO_EDITOR_URL", closed_url()}};
    return options;
}

} // namespace

TEST(HostileRedirect, OddStatusLinesNeverTakeARequestElsewhere) {
    const auto targets = elsewheres();
    const McpApp app{.tools = {"generate_image_file", "stitch_video"}};
    const std::string refused = ": Redirect to another origin refused: ";
    const struct {
        const char* name;
        std::vector<std::string> args;
        // Which request meets the redirection.
        std::function<bool(const Request&)> hostile;
        // The message the run ends with, for the studio at `url` sending it to `where`; empty
        // for a run that succeeds.
        std::function<std::string(const std::string& url, const std::string& where)> want;
    } k_steps[] = {
        {"initialize",
         {"image", "x"},
         [](const Request& r) { return r.method() == "initialize"; },
         [&](const std::string& url, const std::string& where) {
             return "the studio suite is not reachable (" + url + refused + where + ")";
         }},
        {"tools/call",
         {"image", "x"},
         [](const Request& r) { return r.method() == "tools/call"; },
         [&](const std::string& url, const std::string& where) { return url + refused + where; }},
        // The studio is passed over, the editor is down: the call goes home all the same.
        {"tools/list while routing",
         {"stitch", "a.png"},
         [](const Request& r) { return r.method() == "tools/list"; },
         [](const std::string&, const std::string&) { return std::string(); }},
        // The outcome of ending the session is not looked at.
        {"DELETE",
         {"image", "x"},
         is_delete,
         [](const std::string&, const std::string&) { return std::string(); }},
    };
    for (const auto& step : k_steps) {
        SCOPED_TRACE(step.name);
        const Grid cases = grid(targets, [&](const std::string& line, const std::string& where) {
            const Handler plain = app.handler();
            return [=, hostile = step.hostile](const Request& r) {
                return hostile(r) ? redirect(line, where) : plain(r);
            };
        });
        const auto runs = run_both_modes(
            cases.fakes.size(),
            [&](std::size_t) {
                auto args = step.args;
                args.insert(args.end(), {"--timeout", "60"});
                return args;
            },
            [&](std::size_t i) { return studio_only(*cases.fakes[i]); });
        for (std::size_t i = 0; i < cases.fakes.size(); ++i) {
            SCOPED_TRACE(cases.names[i]);
            expect_outcome(runs[2 * i], runs[2 * i + 1],
                           {step.want(cases.fakes[i]->url(), cases.targets[i])});
            // The redirection was met in both runs.
            const auto seen = cases.fakes[i]->requests();
            EXPECT_EQ(2, std::ranges::count_if(seen, step.hostile));
        }
    }
    for (const auto& target : targets) {
        SCOPED_TRACE(target.name);
        EXPECT_EQ(0, target.fake->connections());
    }
}

TEST(HostileRedirect, OddStatusLinesNeverTakeStatusOrACancellationElsewhere) {
    const auto targets = elsewheres();
    // Status: the studio's listing goes nowhere else; with the editor down, nothing is up.
    {
        const Grid cases = grid(targets, [](const std::string& line, const std::string& where) {
            const Handler plain = McpApp{.tools = {"generate_image_file"}}.handler();
            return [=](const Request& r) {
                return r.method() == "tools/list" ? redirect(line, where) : plain(r);
            };
        });
        // status keeps its own time-out of a few seconds, which a crowd of runs at once could
        // outlast on a busy machine: one case at a time.
        std::vector<Timed> runs;
        for (std::size_t i = 0; i < cases.fakes.size(); ++i) {
            const auto pair = run_both_modes(
                1, [](std::size_t) { return std::vector<std::string>{"status"}; },
                [&](std::size_t) { return studio_only(*cases.fakes[i]); });
            runs.insert(runs.end(), pair.begin(), pair.end());
        }
        for (std::size_t i = 0; i < cases.fakes.size(); ++i) {
            SCOPED_TRACE(cases.names[i]);
            const Json line = only_line(runs[2 * i].run);
            ASSERT_TRUE(line.is_object()) << runs[2 * i].run.out;
            EXPECT_EQ(false, line["studio"]["up"]);
            EXPECT_EQ(1, runs[2 * i].run.status);
            EXPECT_EQ(1, runs[2 * i + 1].run.status);
            EXPECT_EQ(2u, cases.fakes[i]->requests("tools/list").size());
        }
    }
    // The cancellation after an interrupt: refused, and the session is still ended.
    {
        const Grid cases = grid(targets, [](const std::string& line, const std::string& where) {
            const Handler plain = McpApp{.tools = {"generate_image_file"}}.handler();
            return [=](const Request& r) {
                if (r.method() == "tools/call") {
                    return Script{.steps = {{"HTTP/1.1 200 OK\r\nContent-Type: "
                                             "text/event-stream\r\n\r\n"}},
                                  .hang = true};
                }
                return r.method() == "notifications/cancelled" ? redirect(line, where) : plain(r);
            };
        });
        for (std::size_t i = 0; i < cases.fakes.size(); ++i) {
            SCOPED_TRACE(cases.names[i]);
            for (const bool json : {true, false}) {
                SCOPED_TRACE(json ? "--json" : "human");
                std::vector<std::string> args = {"image", "x", "--timeout", "60"};
                if (json) {
                    args.emplace_back("--json");
                }
                RunOptions options = studio_only(*cases.fakes[i]);
                options.limit = std::chrono::minutes(2);
                Running run(args, options);
                const std::size_t calls = json ? 1 : 2;
                ASSERT_TRUE(cases.fakes[i]->wait_for("tools/call", calls));
                run.signal(SIGINT);
                const RunResult done = run.finish();
                EXPECT_EQ(130, done.status);
                EXPECT_EQ(json ? "{\"ok\":false,\"error\":\"cancelled\"}\n" : "", done.out);
                EXPECT_EQ(json ? "" : "brovik-selmo: cancelled\n", done.err);
                EXPECT_EQ(calls, cases.fakes[i]->requests("notifications/cancelled").size());
                EXPECT_EQ(static_cast<long>(calls),
                          std::ranges::count_if(cases.fakes[i]->requests(), is_delete));
            }
        }
    }
    for (const auto& target : targets) {
        SCOPED_TRACE(target.name);
        EXPECT_EQ(0, target.fake->connections());
    }
}
