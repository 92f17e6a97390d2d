// The command line as the verbs read it: the front end's reader, with the names of the verb
// table's options.

#include "selmo_names.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/options.hpp"
#include "verbs/table.hpp"

namespace {

constexpr std::uint64_t k_u64_max = std::numeric_limits<std::uint64_t>::max();

} // namespace

TEST(Options, KeepsWordsAndDropsOptionsWithTheirValues) {
    const struct {
        Args args;
        std::vector<std::string> want;
    } k_cases[] = {
        {{"a.json", "--timeout", "30", "--json", "b"}, {"a.json", "b"}},
        // A value option standing last takes nothing else with it.
        {{"x", "--name"}, {"x"}},
        // The element after a value option goes, whatever it looks like.
        {{"--name", "--json", "x"}, {"x"}},
        {{"--overlay", "{}", "--type", "", "y"}, {"y"}},
        // Words that begin with '-' are flags; "-" and "" are not.
        {{"-a", "-5", "-", "", "--"}, {"-", ""}},
        // An unknown option and a bare flag are dropped alone.
        {{"--bogus", "kept", "--draft", "too", "--local", "also"}, {"kept", "too", "also"}},
        // Only the exact spelling of a value option skips the next element.
        {{"--name=x", "a", "--NAME", "b", "-name", "c"}, {"a", "b", "c"}},
        {{}, {}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(c.want, read_options(c.args, option_names()).positionals);
    }
}

TEST(Options, EveryValueOptionSkipsItsValue) {
    const char* const k_taking_values[] = {
        "--app",     "--aspect",   "--audio",      "--duration", "--fps",     "--gallery-id",
        "--height",  "--id",       "--label",      "--limit",    "--model",   "--name",
        "--note",    "--overlay",  "--project",    "--rate",     "--seconds", "--speed",
        "--timeout", "--trim-end", "--trim-start", "--type",     "--voice",   "--width",
    };
    // Exactly these: the verb table's rows and the common options name no other.
    std::vector<std::string> known;
    for (const OptionName& option : option_names()) {
        if (option.takes_value) {
            known.emplace_back(option.name);
        }
    }
    std::ranges::sort(known);
    EXPECT_TRUE(std::ranges::equal(k_taking_values, known)) << testing::PrintToString(known);
    for (const char* option : k_taking_values) {
        SCOPED_TRACE(option);
        const Options options = read_options({option, "value", "kept"}, option_names());
        EXPECT_EQ(std::vector<std::string>{"kept"}, options.positionals);
        EXPECT_EQ("value", options.value(option).value_or("(none)"));
    }
    // Bare flags of the verbs take no value.
    for (const char* flag : {"--json", "--draft", "--local", "--describe", "-x"}) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(std::vector<std::string>{"value"},
                  read_options({flag, "value"}, option_names()).positionals);
    }
}

TEST(Options, TakesTheElementAfterTheFirstExactOccurrence) {
    const struct {
        Args args;
        std::optional<std::string> want;
    } k_cases[] = {
        {{"--name", "a", "--name", "b"}, "a"},
        {{"x", "--name", "--json"}, "--json"},
        {{"--name", ""}, ""},
        {{"--name", "-"}, "-"},
        {{"x", "--name"}, std::nullopt},
        {{}, std::nullopt},
        // No equals form, no abbreviation, no other letter case.
        {{"--name=a", "b"}, std::nullopt},
        {{"--nam", "a"}, std::nullopt},
        {{"--NAME", "a"}, std::nullopt},
        // A value that is itself the option does not count as an occurrence.
        {{"--label", "--name", "--name", "c"}, "--name"},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Options options = read_options(c.args, option_names());
        const auto got = options.value("--name");
        EXPECT_EQ(c.want, got ? std::optional<std::string>(*got) : std::nullopt);
    }
}

TEST(Options, ReadsTheFirstOccurrenceOrFallsBack) {
    const struct {
        Args args;
        std::uint64_t want;
    } k_cases[] = {
        {{}, 900},
        {{"--timeout"}, 900},
        {{"--timeout", "30"}, 30},
        {{"--timeout", "+45"}, 45},
        {{"--timeout", "0"}, 0},
        {{"--timeout", "0045"}, 45},
        {{"--timeout", "18446744073709551615"}, k_u64_max},
        {{"--timeout", "45s"}, 900},
        {{"--timeout", "-5"}, 900},
        {{"--timeout", ""}, 900},
        {{"--timeout", "4.5"}, 900},
        {{"--timeout", "+"}, 900},
        {{"--timeout", "++4"}, 900},
        {{"--timeout", " 45"}, 900},
        {{"--timeout", "45 "}, 900},
        {{"--timeout", "1e3"}, 900},
        {{"--timeout", "0x10"}, 900},
        {{"--timeout", "18446744073709551616"}, 900},
        {{"--timeout", "99999999999999999999"}, 900},
        {{"--timeout", "--json"}, 900},
        {{"--timeout=30"}, 900},
        // Only the first occurrence counts, even when its value is bad.
        {{"--timeout", "x", "--timeout", "30"}, 900},
        {{"--timeout", "10", "--timeout", "30"}, 10},
        {{"a.json", "--json", "--timeout", "5"}, 5},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(c.want, read_options(c.args, option_names()).timeout_or(900));
    }
}

TEST(Options, ReadsFlagsTheAppAndEveryOverlayOnce) {
    const struct {
        Args args;
        bool json, draft, local;
        std::optional<App> app;
        std::vector<std::string> overlays;
    } k_cases[] = {
        {{}, false, false, false, std::nullopt, {}},
        {{"in.json", "--json"}, true, false, false, std::nullopt, {}},
        // Flags count anywhere, even as the value of an option.
        {{"--name", "--json", "--draft", "x", "--local"}, true, true, true, std::nullopt, {}},
        {{"--JSON", "-json", "--json=1"}, false, false, false, std::nullopt, {}},
        {{"--app", "studio"}, false, false, false, App::studio, {}},
        {{"--app", "swift"}, false, false, false, App::studio, {}},
        {{"--app", "editor"}, false, false, false, App::editor, {}},
        {{"--app", "tauri"}, false, false, false, App::editor, {}},
        // The first "--app" decides, even when its value forces nothing.
        {{"--app", "Swift", "--app", "studio"}, false, false, false, std::nullopt, {}},
        {{"x", "--app"}, false, false, false, std::nullopt, {}},
        // Every "--overlay" counts; its value is never taken for an option.
        {{"--overlay", "a", "--overlay", "--overlay", "--overlay", "b"},
         false,
         false,
         false,
         std::nullopt,
         {"a", "--overlay", "b"}},
        {{"--overlay"}, false, false, false, std::nullopt, {}},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Options options = read_options(c.args, option_names());
        EXPECT_EQ(c.json, options.output.json());
        EXPECT_EQ(c.draft, options.flag("--draft"));
        EXPECT_EQ(c.local, options.flag("--local"));
        EXPECT_EQ(c.app, options.app);
        EXPECT_EQ(c.overlays, options.overlays);
    }
}
