#pragma once

// Time in the tests: the clock, the hang limit and the ratios that "fast enough" is measured by.
//
// How to write a time bound here. These tests run on shared, noisy machines, where work that
// takes one second on a quiet machine may take ten beside other work; so no test bounds a wall
// time in seconds:
// - A check that work is fast enough (read in linear time, refused without reading it all)
//   measures a baseline in the same test, at the same moment and under the same load: the
//   same-size input on the simple path, or a trivial run of the binary. It then bounds the ratio
//   of the two by `k_linear`:
//       const double simple = seconds_of([&] { return run_selmo(same_size_simple_args); });
//       const double hostile = seconds_of([&] { return run_selmo(hostile_args); });
//       EXPECT_LE(hostile, k_linear * simple) << "simple path: " << simple << " s";
//   Runs made at once (a table's cases) share the machine alike, so a baseline among them is fair.
// - A limit that only ends a child or a wait that hangs is `k_hang_limit`, minutes: whatever the
//   run should have shown is then missing, and the test's own assertions say so.
// - A run that must end by a time-out it was given may be bounded by that time-out plus
//   `k_margin` (the margin a loaded machine needs to start and end the run).
// - A run that must end well before a time-out it was given, and would otherwise wait for it
//   (cancelled, refused, done), is bounded by `well_before(timeout)`; give it a time-out of a
//   minute or more, so that the bound is itself a hang limit.
// - Never sleep to let something happen: wait on what a fake application saw
//   (FakeSuite::wait_for), or on what a run has written.
// - A test that moves tens of MiB or hundreds of thousands of members is heavy: name it in
//   `SELMO_HEAVY_TESTS` in this folder's CMakeLists.txt, and CTest runs it alone.
// - The sanitized build (SELMO_SLOW_BUILD) is several times slower; `k_slowness` stretches the
//   few bounds that compare with a time-out by that much.
//
// And portable: a test compiles on macOS too. The Linux-only calls of the fixtures go through
// portable.hpp; anything else Linux-only is guarded (#ifdef __linux__) and skipped elsewhere.

#include "selmo_names.hpp"

#include <chrono>
#include <utility>

using Clock = std::chrono::steady_clock;

#ifdef SELMO_SLOW_BUILD
inline constexpr double k_slowness = 3;
#else
inline constexpr double k_slowness = 1;
#endif

// Ends a child, or a wait, that has hung.
inline constexpr std::chrono::minutes k_hang_limit{5};

// How much longer than the time-out it was given a run may take, start and end included.
inline constexpr double k_margin = 20 * k_slowness;

// What a run that must not wait for its time-out of `timeout` seconds takes at most.
inline constexpr double well_before(double timeout) {
    return timeout / 2;
}

// How many times its same-size baseline a piece of work that is linear may take. The tests show
// up to 11 (describing a fault in 50 MiB against reading 50 MiB that are sound), a quadratic
// reading of their inputs thousands; the sanitized build slows the JSON library more than
// simdjson, which it leaves alone.
inline constexpr double k_linear = 40 * k_slowness;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// How long `work` took, in seconds.
template <class Work> double seconds_of(Work&& work) {
    const auto start = Clock::now();
    std::forward<Work>(work)();
    return seconds_since(start);
}
