#pragma once

// Shared pieces of the verbs' option tables, in-process: a command line read as the program
// reads it, planned by its verb's row, with standard input holding what a case gives (or
// /dev/null, as the end-to-end runs give the binary). e2e/verb_calls_test.cpp runs one row of
// each verb through the built binary.

#include "selmo_names.hpp"

#include <expected>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "verbs/table.hpp"

namespace plan_checks {

// Standard input holds `input` (or /dev/null when there is none) for the life of this object.
class StdinHolding {
  public:
    explicit StdinHolding(const std::optional<std::string>& input) : m_saved(::dup(STDIN_FILENO)) {
        int fds[2] = {-1, -1};
        if (!input) {
            fds[0] = ::open("/dev/null", O_RDONLY);
        } else if (::pipe(fds) == 0) {
            // The inputs here are far below what a pipe holds.
            const ssize_t put = ::write(fds[1], input->data(), input->size());
            EXPECT_EQ(static_cast<ssize_t>(input->size()), put);
            ::close(fds[1]);
        }
        EXPECT_LE(0, fds[0]);
        EXPECT_LE(0, ::dup2(fds[0], STDIN_FILENO));
        ::close(fds[0]);
    }
    ~StdinHolding() {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }
    StdinHolding(const StdinHolding&) = delete;
    StdinHolding& operator=(const StdinHolding&) = delete;

  private:
    int m_saved;
};

// The call `command` (the verb and its arguments) plans, as the tools/call params it sends:
// {"name":...,"arguments":...}; or its usage message.
inline std::expected<std::pair<std::string, App>, std::string>
planned_call(const std::vector<std::string>& command, const std::optional<std::string>& input) {
    const Verb* verb = find_verb(command.front());
    if (verb == nullptr || verb->plan == nullptr) {
        return std::unexpected("no plan for " + command.front());
    }
    const StdinHolding stdin_holding(input);
    const auto plan =
        verb->plan(*verb, read_options(Args(command.begin() + 1, command.end()), option_names()));
    if (!plan) {
        return std::unexpected(plan.error());
    }
    return std::pair{to_text(Json{{"name", plan->tool}, {"arguments", plan->arguments}}),
                     plan->home};
}

struct CallCase {
    std::vector<std::string> args;
    std::string want; // the tools/call params: {"name":...,"arguments":...}
    std::optional<std::string> input = std::nullopt;
};

// Every case plans exactly its call, for the application `home`.
inline void expect_calls(App home, const std::vector<CallCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto call = planned_call(c.args, c.input);
        ASSERT_TRUE(call.has_value()) << call.error();
        EXPECT_EQ(c.want, call->first);
        EXPECT_EQ(home, call->second);
    }
}

struct UsageCase {
    std::vector<std::string> args;
    std::string message;
    std::optional<std::string> input = std::nullopt;
};

// Every case is refused with exactly its message.
inline void expect_usage_errors(const std::vector<UsageCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto call = planned_call(c.args, c.input);
        ASSERT_FALSE(call.has_value()) << call->first;
        EXPECT_EQ(c.message, call.error());
    }
}

// A storyboard as a person writes it: indented, on several lines, members not in sorted order.
inline constexpr const char* k_board = "{\n  \"title\" : \"Trip\",\n  \"scenes\": [\n"
                                       "    { \"text\": \"Day one\", \"seconds\": 4.5 },\n"
                                       "    { \"text\": \"na\u00efve\" }\n  ]\n}\n";
// The same board as it has to arrive: compact text inside a JSON string.
inline constexpr const char* k_board_sent =
    R"("{\"title\":\"Trip\",\"scenes\":[{\"text\":\"Day one\",\"seconds\":4.5},{\"text\":\"na)"
    "\u00efve"
    R"(\"}]}")";

inline std::string with_board(const std::string& before, const std::string& after) {
    return before + k_board_sent + after;
}

} // namespace plan_checks
