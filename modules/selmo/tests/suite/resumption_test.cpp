// The resumption policy on its own: the waits between tries, when they end, and what the call's
// failure says once a dropped stream cannot be resumed.

#include "selmo_names.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/resumption.hpp"

using namespace std::chrono_literals;

namespace {

// The waits a line gives for a run of streams that end after a while, each `fresh` or not.
std::vector<long long> waits(Resumption& line, const std::vector<bool>& fresh) {
    std::vector<long long> out;
    for (const bool each : fresh) {
        out.push_back(line.next_wait(each, 5s).count());
    }
    return out;
}

} // namespace

TEST(Resumption, WaitsGrowWhileNothingComesAndStartOverWhenSomethingDoes) {
    const struct {
        const char* name;
        std::optional<std::uint64_t> retry;
        std::vector<bool> fresh;
        std::vector<long long> want;
    } k_cases[] = {
        {"no retry field: a tenth of a second, doubling",
         std::nullopt,
         {true, false, false, false, false, false},
         {100, 200, 400, 800, 1600, 3200}},
        {"retry: 0 is held at the least wait", 0, {true, false}, {100, 200}},
        {"a stream that brings something new starts the waits over, every time",
         0,
         {true, true, true, false, true},
         {100, 100, 100, 200, 100}},
        {"retry: 3000, doubling up to the ceiling",
         3000,
         {true, false, false, false},
         {3000, 6000, 10000, 10000}},
        {"a retry past the ceiling is held at it", 60000, {true}, {10000}},
        {"a retry past 64 bits' worth of seconds is held too", UINT64_MAX, {true}, {10000}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        Resumption line;
        line.heard("e1", c.retry);
        EXPECT_EQ(c.want, waits(line, c.fresh));
    }
}

TEST(Resumption, WhatFollowsAStreamThatEndedBeforeTheAnswer) {
    const std::string k_cut = "no response with id 2 (the event stream was cut and ";
    const struct {
        const char* name;
        std::optional<std::string> last_id;
        std::vector<StreamEnd> ends; // the last one's outcome is checked
        std::string want;            // the failure, or "" for a wait
    } k_cases[] = {
        {"no id: the plain message", std::nullopt, {{.first = true}}, "no response with id 2"},
        {"no id, cut: the cut's own account",
         std::nullopt,
         {{.first = true, .cut = Failure{Failure::Kind::cut, "read response: reset"}}},
         "read response: reset"},
        {"an empty id is no id", "", {{.first = true}}, "no response with id 2"},
        {"an id: resumed", "e1", {{.first = true}}, ""},
        {"an id HTTP would not carry as it came",
         "e 1 ",
         {{.first = true}},
         k_cut + "could not be resumed: its last event id cannot be sent back as it came)"},
        {"refused for good at once",
         "e1",
         {{.first = true}, {.refused = "HTTP 405 from u: ", .for_good = true}},
         k_cut + "resuming it failed: HTTP 405 from u: )"},
        {"five fruitless tries: how many",
         "e1",
         {{.first = true}, {}, {}, {}, {}, {}},
         k_cut + "resuming it failed: 5 resumed streams ended without it)"},
        {"five fruitless tries, the last refused: why",
         "e1",
         {{.first = true}, {}, {}, {}, {}, {.refused = "HTTP 500 from u: busy"}},
         k_cut + "resuming it failed: HTTP 500 from u: busy)"},
        {"a refusal before a stream that only ended: how many",
         "e1",
         {{.first = true}, {.refused = "HTTP 500 from u: busy"}, {}, {}, {}, {}},
         k_cut + "resuming it failed: 5 resumed streams ended without it)"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        Resumption line;
        line.heard(c.last_id, std::nullopt);
        std::expected<std::chrono::milliseconds, Failure> last = 0ms;
        for (const auto& end : c.ends) {
            last = line.after(end, 2);
        }
        EXPECT_EQ(c.want, last ? std::string() : last.error().message);
    }
}

// A peer that drops every stream at once, each with something new, is reopened about twice a
// second at most after the first few; a stream that stayed open a second starts the floor over.
TEST(Resumption, StreamsThatDropAtOnceAreReopenedLessOften) {
    const struct {
        const char* name;
        std::optional<std::uint64_t> retry;
        std::vector<std::chrono::milliseconds> lived;
        std::vector<long long> want;
    } k_cases[] = {
        {"dropped at once, again and again",
         std::nullopt,
         {0ms, 0ms, 0ms, 0ms, 0ms, 0ms, 0ms},
         {100, 100, 200, 400, 500, 500, 500}},
        {"just under a second is at once",
         std::nullopt,
         {999ms, 999ms, 999ms, 999ms},
         {100, 100, 200, 400}},
        {"a stream open a second starts it over",
         std::nullopt,
         {0ms, 0ms, 0ms, 0ms, 1000ms, 0ms},
         {100, 100, 200, 400, 100, 100}},
        {"a longer retry stands", 2000, {0ms, 0ms, 0ms, 0ms, 0ms}, {2000, 2000, 2000, 2000, 2000}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        Resumption line;
        line.heard("e1", c.retry);
        std::vector<long long> got;
        for (const auto lived : c.lived) {
            got.push_back(line.next_wait(true, lived).count());
        }
        EXPECT_EQ(c.want, got);
    }
}

// Only an event id the line has not seen is something new: a replay of the last one is not.
TEST(Resumption, OnlyAnIdNotSeenBeforeIsNew) {
    Resumption line;
    EXPECT_TRUE(line.saw("e1"));
    EXPECT_TRUE(line.saw("e2"));
    EXPECT_FALSE(line.saw("e2"));
    EXPECT_FALSE(line.saw("e1"));
    EXPECT_TRUE(line.saw(""));
    EXPECT_FALSE(line.saw(""));
}

TEST(Resumption, AnIdIsSentOnlyAsItCame) {
    const struct {
        std::string id;
        bool sendable;
    } k_cases[] = {
        {"e1", true},
        {"stream_1765000000_ab12", true},
        {"a b", true},
        {"", false},
        {"   ", false},
        {" e1", false},
        {"e1 ", false},
        {"e\t1", false},
        {"e\x7f", false},
        {"\xc3\xa9", false},
        {std::string(1024, 'e'), true},
        {std::string(1025, 'e'), false},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.sendable, is_sendable_event_id(c.id));
    }
}
