#pragma once

// Shared pieces of the hostile tests: timed runs of the built binary in both output modes, what
// a case must end with, and table runners for hostile applications and hostile input. Whatever
// comes, a run must end in bounded time with exactly one line and a clear message.

#include "selmo_names.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"
#include "timing.hpp"

namespace hostile {

inline constexpr std::size_t k_mib = 1024 * 1024;
// The largest reply body a run accepts, gzip decoded.
inline constexpr std::size_t k_body_limit = 10'485'760;
inline const std::string k_replacement = "\xEF\xBF\xBD";
// How a run reports a reply past `k_body_limit`.
extern const std::string k_size_limit;

// One run of the binary and how long it took.
struct Timed {
    RunResult run;
    double seconds = 0;
};

Timed timed_run(const std::vector<std::string>& args, RunOptions options);

// Runs each case twice at once, with "--json" added and without; most of a run is waiting, so
// a table takes about as long as its slowest case. Results come in pairs: JSON mode, human mode.
std::vector<Timed> run_both_modes(std::size_t count,
                                  const std::function<std::vector<std::string>(std::size_t)>& args,
                                  const std::function<RunOptions(std::size_t)>& options);

// What a case must end with: success (empty prefix) or a failure whose message begins with
// `prefix`. A run that hangs is ended at `k_hang_limit` and so shows neither.
struct Want {
    std::string prefix;
    bool ok() const { return prefix.empty(); }
};

// How a table's run times are checked: not at all beyond the hang limit, or against the table's
// first case, a baseline of the same size on the simple path that runs beside the others: no
// other case may take more than `k_linear` times as long.
enum class Times { unchecked, linear_to_first };

// The one line of a JSON-mode run, read back; null when there is not exactly one line of JSON.
Json only_line(const RunResult& run);

// Checks the JSON-mode run and the human-mode run of the same case against `want`. Returns the
// JSON line for further checks.
Json expect_outcome(const Timed& json_mode, const Timed& human_mode, const Want& want);

// --- Replies -----------------------------------------------------------------------------------

std::string answer_text(const Json& id, const Json& result);
// The answer to the tool call a run makes, as text.
std::string ok_result();
std::string json_reply(std::string_view body, const std::vector<std::string>& extra = {});
std::string sse_reply(std::string_view body);
std::string progress_event(int step);
// A reply whose body is exactly `size` bytes: the tool's answer padded with blanks.
std::string reply_of_size(std::size_t size);
// The head of a JSON reply that announces `length` body bytes; the caller sends what it likes.
std::string json_head(std::size_t length, const std::vector<std::string>& extra = {});
// `bytes` one at a time, `gap` apart.
Script send_slowly(const std::string& bytes, std::chrono::milliseconds gap);
// `inner` inside `depth` of `open` and `close`.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close);

// The studio as it should be, except that requests with `method` get `hostile`'s reply.
Handler hostile_on(std::string method, std::function<Script()> hostile);

// --- Tables of cases ---------------------------------------------------------------------------

struct ServerCase {
    const char* name;
    std::string method; // the request that meets the hostile reply
    std::function<Script()> reply;
    Want want; // "{url}" in the prefix stands for the studio's URL
    // The time-out is not what most cases look at; the ones that end by it set their own.
    std::vector<std::string> args = {"image", "x", "--timeout", "60"};
    // Further checks on the JSON line and the fake, for the cases that succeed.
    std::function<void(const Json& line, const FakeSuite& fake)> check = nullptr;
};

// Runs every case in both modes, each case against a fake studio of its own.
void expect_server_cases(const std::vector<ServerCase>& cases, Times times = Times::unchecked);

struct InputCase {
    const char* name;
    std::vector<std::string> args; // "--json" is added for the JSON-mode run
    Want want;
    RunOptions options = {};
};

// Runs every case in both modes with the environment `env`, unless the case sets its own.
void expect_input_cases(const std::vector<InputCase>& cases,
                        const std::vector<std::pair<std::string, std::string>>& env,
                        Times times = Times::unchecked);

} // namespace hostile
