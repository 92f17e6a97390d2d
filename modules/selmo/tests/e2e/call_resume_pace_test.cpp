// How often a dropped stream is opened again, through the built binary. A resumed stream brings
// something new only when it carries an event id not seen before on its line: a store that
// replays what it sent, sends events without ids or asks the same again runs the tries out. A
// peer that drops every stream at once with a new id each time is reopened twice a second at most
// once the first few tries are past, on the call's line and on the standalone stream's.

#include "selmo_names.hpp"

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call_life_fixture.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"

using namespace call_life;

namespace {

const Json k_ping_of_app = Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "ping"}};

} // namespace

TEST(CallResumePace, ResumedStreamsWithNoNewEventIdRunTheTriesOut) {
    const std::string k_out_of_tries = "no response with id 2 (the event stream was cut and "
                                       "resuming it failed: 5 resumed streams ended without it)";
    const struct {
        const char* name;
        std::string first;   // the call's stream, which then ends
        std::string again;   // every resumed stream, which then ends
        std::string last_id; // which every resumption carries
    } k_cases[] = {
        {"the last event again", event_with_id("e1", progress_note(1)),
         event_with_id("e1", progress_note(1)), "e1"},
        {"a new notice under the last id", event_with_id("e1", progress_note(1)),
         event_with_id("e1", progress_note(2)), "e1"},
        {"events without ids", event_with_id("e1", progress_note(1)),
         sse_body({progress_note(2), progress_note(3)}), "e1"},
        {"the same ping again",
         event_with_id("e1", progress_note(1)) + event_with_id("e2", k_ping_of_app),
         event_with_id("e2", k_ping_of_app), "e2"},
        {"the whole stream from its start",
         event_with_id("e1", progress_note(1)) + event_with_id("e2", progress_note(2)),
         event_with_id("e1", progress_note(1)) + event_with_id("e2", progress_note(2)), "e2"},
        // Which id a resumption after that carries is not looked at.
        {"an older event again",
         event_with_id("e1", progress_note(1)) + event_with_id("e2", progress_note(2)),
         event_with_id("e1", progress_note(1)), ""},
    };
    // Each case in both output modes, all side by side: a run is mostly waiting between tries.
    std::vector<std::future<void>> runs;
    for (const auto& c : k_cases) {
        for (const bool json : {false, true}) {
            runs.push_back(std::async(std::launch::async, [&c, json, &k_out_of_tries] {
                SCOPED_TRACE(std::string(c.name) + (json ? ", --json" : ""));
                FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
                    if (r.method() == "tools/call") {
                        return send(k_stream_head + c.first);
                    }
                    if (is_resumption(r)) {
                        return send(k_stream_head + c.again);
                    }
                    return std::nullopt;
                }));
                std::vector<std::string> args = {"image", "x", "--timeout", "10"};
                if (json) {
                    args.emplace_back("--json");
                }
                const RunResult run = run_selmo(args, studio_at(studio));
                EXPECT_EQ(1, run.status);
                if (json) {
                    EXPECT_EQ(R"({"ok":false,"error":")" + k_out_of_tries + "\"}\n", run.out);
                    EXPECT_EQ("", run.err);
                } else {
                    EXPECT_EQ("", run.out);
                    EXPECT_EQ("brovik-selmo: " + k_out_of_tries + "\n", run.err);
                }
                const auto gets = gets_of(studio);
                EXPECT_EQ(5u, gets.size());
                for (const auto& get : gets) {
                    if (!c.last_id.empty()) {
                        EXPECT_EQ(c.last_id, get.header("last-event-id"));
                    }
                }
            }));
        }
    }
    for (auto& run : runs) {
        run.get();
    }
}

TEST(CallResumePace, ANewIdAtEveryDropIsResumedTwiceASecondAtMost) {
    // Every stream, the call's and the standalone one, brings one event with a new id and drops:
    // each is fresh, so neither line gives up; but both are opened again twice a second at most
    // once their first second is past. The run lasts until its time-out of 5 seconds.
    const struct {
        const char* name;
        std::string fields; // before each stream's event
    } k_cases[] = {
        {"no retry field", ""},
        {"a retry of 0", "retry: 0\n"},
    };
    std::vector<std::future<void>> runs;
    for (const auto& c : k_cases) {
        runs.push_back(std::async(std::launch::async, [&c] {
            SCOPED_TRACE(c.name);
            std::atomic<int> streams{0};
            FakeSuite studio(talking_studio([&](const Request& r) -> std::optional<Script> {
                if (r.method() == "tools/call" || is_get(r)) {
                    // The line a stream is on shows in its ids: "c" for the call, "s" for the
                    // standalone stream.
                    const bool call =
                        r.method() == "tools/call" || r.header("last-event-id").starts_with("c");
                    const std::string id = (call ? "c" : "s") + std::to_string(streams++);
                    return send(k_stream_head + c.fields + event_with_id(id, progress_note(1)));
                }
                return std::nullopt;
            }));
            const RunResult run = run_selmo({"image", "x", "--timeout", "5"}, studio_at(studio));
            const auto ended = Clock::now();
            EXPECT_EQ("brovik-selmo: read response: Timeout was reached: the time-out of 5 "
                      "seconds ran out\n",
                      run.err);
            for (const char line : {'c', 's'}) {
                SCOPED_TRACE(line == 'c' ? "the call's line" : "the standalone stream's line");
                std::vector<Clock::time_point> opened;
                for (const auto& request : studio.requests()) {
                    const std::string last = request.header("last-event-id");
                    if (is_get(request) &&
                        (line == 's' ? !last.starts_with("c") : last.starts_with("c"))) {
                        opened.push_back(request.arrived);
                    }
                }
                ASSERT_FALSE(opened.empty());
                // Past the first second and a half, at most two and a half a second, and the
                // line goes on to the end.
                const auto from = opened.front() + std::chrono::milliseconds(1500);
                const double window = std::chrono::duration<double>(ended - from).count();
                const auto later =
                    std::ranges::count_if(opened, [&](Clock::time_point at) { return at >= from; });
                EXPECT_LE(static_cast<double>(later), 2.5 * window + 1)
                    << opened.size() << " opened in all; " << later << " in the last " << window
                    << " s";
                EXPECT_GE(later, 2) << opened.size() << " opened in all";
            }
        }));
    }
    for (auto& run : runs) {
        run.get();
    }
}
