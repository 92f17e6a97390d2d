// A call's event stream cut at every byte offset, through the built binary: by the close of a
// chunked stream before its end, and by a connection reset. An event counts at the blank line that
// ends it, its id with it, so each resumption asks for what follows the last complete event, and
// the application's store replays from there: nothing is lost and nothing is heard twice.

#include "selmo_names.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "call_life_fixture.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"

using namespace call_life;

namespace {

// The call's stream: a progress notice, a ping of the application's, then the answer, each an
// event with an id, as an event store keeps them.
const std::string k_cut_ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
const std::string k_cut_pong = R"({"jsonrpc":"2.0","id":7,"result":{}})";
const std::vector<std::string> k_stored = {
    "id: 1\ndata: " + to_text(progress_note(1)) + "\n\n",
    "id: 2\ndata: " + k_cut_ping + "\n\n",
    "id: 3\ndata: " + std::string(R"({"jsonrpc":"2.0","id":2,"result":{"content":[]}})") + "\n\n",
};

// How many runs go at once: a run is mostly a process starting, so a few more than the cores.
constexpr int k_cut_workers = 4;
// Which of the cuts (by close and by reset at each offset in turn) are made: all of them; in the
// sanitized build, which starts a run several times as slowly and looks for faults of memory
// rather than of logic, every fifth, which alternates close and reset.
#ifdef SELMO_SLOW_BUILD
constexpr std::size_t k_cut_stride = 5;
#else
constexpr std::size_t k_cut_stride = 1;
#endif

std::string chunk_head(std::size_t size) {
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    return line;
}

std::string all_stored() {
    std::string all;
    for (const auto& event : k_stored) {
        all += event;
    }
    return all;
}

const std::string k_chunked_stream_head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                          "Transfer-Encoding: chunked\r\n\r\n";

// The studio for one cut: the call's stream declares all the events in one chunk and is cut after
// `offset` bytes of them (whole and ended, past the last); a GET with Last-Event-ID gets the
// events stored after that id, and its stream's end.
Handler cut_studio(std::size_t offset, bool reset) {
    return studio_with(
        [offset, reset](const Request& r) -> std::optional<Script> {
            if (is_response(r)) {
                return send(http_reply(202, "", ""));
            }
            const std::string all = all_stored();
            if (r.method() == "tools/call") {
                std::string stream = k_chunked_stream_head + chunk_head(all.size());
                if (offset > all.size()) {
                    return send(stream + all + "\r\n0\r\n\r\n");
                }
                return Script{.steps = {{stream + all.substr(0, offset)}}, .reset = reset};
            }
            if (is_resumption(r)) {
                std::string after;
                bool found = false;
                for (const auto& event : k_stored) {
                    if (found) {
                        after += event;
                    }
                    found = found || event.starts_with("id: " + r.header("last-event-id") + "\n");
                }
                return send(k_chunked_stream_head +
                            (after.empty() ? "" : chunk_head(after.size()) + after + "\r\n") +
                            "0\r\n\r\n");
            }
            return std::nullopt;
        },
        McpApp{.tools = {"generate_image_file"}, .session = ""});
}

// What one cut left: the run's outcome and what the studio saw.
struct CutRun {
    RunResult run;
    std::vector<std::string> last_event_ids; // of the GETs that resumed the stream
    std::size_t pongs = 0;
};

CutRun cut_at(std::size_t offset, bool reset) {
    FakeSuite studio(cut_studio(offset, reset));
    CutRun cut;
    cut.run = run_selmo({"image", "x", "--timeout", "10", "--json"}, studio_at(studio));
    for (const auto& request : studio.requests()) {
        if (is_resumption(request)) {
            cut.last_event_ids.push_back(request.header("last-event-id"));
        }
        cut.pongs += request.body == k_cut_pong ? 1 : 0;
    }
    return cut;
}

} // namespace

TEST(CallCut, EveryCutResumesAfterTheLastCompleteEvent) {
    const std::string all = all_stored();
    // Where each stored event ends, blank line and all.
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; const auto& event : k_stored) {
        ends.push_back(at += event.size());
    }
    const CutRun whole = cut_at(all.size() + 1, false);
    ASSERT_EQ(0, whole.run.status) << whole.run.err;
    ASSERT_TRUE(whole.run.out.starts_with(R"({"ok":true,)")) << whole.run.out;
    ASSERT_EQ(1u, whole.pongs);

    // Every offset from none to all, by close and by reset, a few runs at a time; what went wrong
    // is gathered.
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::string>> wrong;
    std::atomic<std::size_t> next{0};
    const std::size_t cuts = 2 * (all.size() + 1);
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(k_cut_stride); i < cuts;
             i = next.fetch_add(k_cut_stride)) {
            const std::size_t offset = i / 2;
            const bool reset = i % 2 == 1;
            const CutRun cut = cut_at(offset, reset);
            // The last event complete at the cut; before the first there is nothing to resume
            // after, and the cut ends the call.
            const auto complete =
                std::ranges::count_if(ends, [&](auto end) { return end <= offset; });
            const bool fails = complete == 0;
            std::vector<std::string> want_ids;
            if (complete == 1 || complete == 2) {
                want_ids.push_back(std::to_string(complete));
            }
            const bool right =
                cut.last_event_ids == want_ids && cut.pongs == (fails ? 0u : 1u) &&
                (fails
                     ? cut.run.status == 1 && cut.run.out.starts_with(R"({"ok":false,)")
                     : cut.run.status == 0 && cut.run.out == whole.run.out && cut.run.err.empty());
            if (!right) {
                std::string ids;
                for (const auto& id : cut.last_event_ids) {
                    ids += " " + id;
                }
                std::lock_guard lock(mutex);
                wrong.emplace_back(i, "resumed after [" + ids + " ], " + std::to_string(cut.pongs) +
                                          " pongs, exit " + std::to_string(cut.run.status) + ", " +
                                          cut.run.out + cut.run.err);
            }
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < k_cut_workers; ++i) {
        workers.emplace_back(work);
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // One line for each run of offsets that went wrong the same way.
    std::ranges::sort(wrong);
    std::string report;
    for (std::size_t at = 0; at < wrong.size();) {
        std::size_t end = at + 1;
        while (end < wrong.size() && wrong[end].second == wrong[at].second &&
               wrong[end].first <= wrong[end - 1].first + 2 * k_cut_stride) {
            ++end;
        }
        const auto name = [](std::size_t i) {
            return std::to_string(i / 2) + (i % 2 == 1 ? " reset" : " close");
        };
        report += "offsets " + name(wrong[at].first) + " to " + name(wrong[end - 1].first) + ": " +
                  wrong[at].second;
        at = end;
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << (cuts + k_cut_stride - 1) / k_cut_stride
                               << " cuts went wrong:\n"
                               << report;
}
