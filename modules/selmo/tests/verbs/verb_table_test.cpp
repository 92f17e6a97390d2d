// The verb table is the one place a verb's facts live. The help text and the options the front
// end knows are built from its rows; everything else that lists verbs by hand (the manual page,
// the three completion scripts, the tests' runs of every verb) must name each verb of the table
// and each option it reads, and nothing the table lacks. A missing or extra name fails by name.

#include "selmo_names.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "every_verb.hpp"
#include "source_file.hpp"
#include "verb_lists.hpp"
#include "verbs/table.hpp"

namespace {

// Named in the lists beside the verbs, but answered by the entry before any verb is looked up.
const lists::Names k_entry_words = {"help", "--help", "--describe", "--version"};

// The options a verb reads besides its own: "--json" always, "--timeout" for a verb that makes
// a planned call, "--app" for a routed one.
std::vector<std::string_view> common_options(const Verb& verb) {
    std::vector<std::string_view> options = {"--json"};
    if (verb.plan != nullptr) {
        options.emplace_back("--timeout");
    }
    if (verb.routed) {
        options.emplace_back("--app");
    }
    return options;
}

lists::Names table_verbs() {
    lists::Names verbs;
    for (const Verb& verb : verb_table()) {
        verbs.emplace(verb.name);
    }
    return verbs;
}

lists::Names known_options(bool values_only = false) {
    lists::Names options;
    for (const OptionName& option : option_names()) {
        if (option.takes_value || !values_only) {
            options.emplace(option.name);
        }
    }
    return options;
}

// The verbs a help line is about: its first word, split at '|'; none for a line that goes on
// from the one before (it starts with more than two spaces).
lists::Names help_line_verbs(std::string_view line) {
    lists::Names verbs;
    if (!line.starts_with("  ") || line.substr(2).starts_with(' ')) {
        return verbs;
    }
    std::string_view usage = line.substr(2, line.find(' ', 2) - 2);
    for (std::size_t bar; (bar = usage.find('|')) != std::string_view::npos;) {
        verbs.emplace(usage.substr(0, bar));
        usage.remove_prefix(bar + 1);
    }
    verbs.emplace(usage);
    return verbs;
}

} // namespace

TEST(VerbTable, TheHelpTextIsBuiltFromTheRowsAsTheGoldenFileHasIt) {
    EXPECT_EQ(golden_help(), verb_help());
    std::string lines;
    for (const Verb& verb : verb_table()) {
        lines += verb.help;
    }
    EXPECT_NE(std::string::npos, verb_help().find("\n\n" + lines + "\n"));
}

TEST(VerbTable, EachRowHasHelpLinesAboutItself) {
    // A row without lines of its own is named by the lines of the row before ("image|video").
    std::string_view lines;
    for (const Verb& verb : verb_table()) {
        SCOPED_TRACE(verb.name);
        if (!verb.help.empty()) {
            lines = verb.help;
            EXPECT_TRUE(verb.help.ends_with('\n'));
            // Each line is about the verb, or goes on from the line before.
            for (const std::string& line : lists::lines_of(verb.help)) {
                const lists::Names verbs = help_line_verbs(line);
                EXPECT_TRUE(line.starts_with("  ")) << line;
                EXPECT_TRUE(verbs.empty() || verbs.contains(verb.name)) << line;
            }
        }
        const auto names = [&](const std::string& line) {
            return help_line_verbs(line).contains(verb.name);
        };
        EXPECT_TRUE(std::ranges::any_of(lists::lines_of(lines), names))
            << verb.name << " has no help line";
    }
}

TEST(VerbTable, OptionsAreKnownOnceWithOneMeaning) {
    // The common options first, as the front end knows them, then each verb's own.
    const auto names = option_names();
    ASSERT_GE(names.size(), std::size(k_common_options));
    EXPECT_TRUE(std::ranges::equal(k_common_options, names.first(std::size(k_common_options)), {},
                                   &OptionName::name, &OptionName::name));
    for (const Verb& verb : verb_table()) {
        for (const OptionName& option : verb.options) {
            SCOPED_TRACE(std::string(verb.name) + " " + std::string(option.name));
            EXPECT_TRUE(option.name.starts_with("--"));
            const auto known = std::ranges::find(names, option.name, &OptionName::name);
            ASSERT_NE(known, names.end());
            EXPECT_EQ(known->takes_value, option.takes_value) << "a flag for one verb, not another";
            EXPECT_EQ(1, std::ranges::count(names, option.name, &OptionName::name));
        }
    }
}

TEST(VerbTable, EveryListNamesEveryVerbAndItsOptions) {
    const std::string help(verb_help());
    const std::string man = lists::manual();
    const std::string bash = source_file("completions/brovik-selmo.bash");
    const std::string zsh = source_file("completions/_brovik-selmo");
    const std::string fish = source_file("completions/brovik-selmo.fish");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(bash.empty());
    ASSERT_FALSE(zsh.empty());
    ASSERT_FALSE(fish.empty());
    lists::Names help_verbs;
    for (const Verb& verb : verb_table()) {
        for (const std::string& line : lists::lines_of(verb.help)) {
            help_verbs.merge(help_line_verbs(line));
        }
    }
    // Where each offers an option for a verb (its own, or a common one).
    using Offers = std::function<bool(std::string_view verb, std::string_view option, bool own)>;
    const auto offers_in = [](const std::string& text) -> Offers {
        return [&text](std::string_view, std::string_view option, bool) {
            return lists::has_word(text, option);
        };
    };
    const struct {
        const char* place;
        // The verbs it names where it lists them, and every option it names anywhere.
        lists::Names verbs;
        lists::Names options;
        Offers offers;
    } k_places[] = {
        {"the help text", help_verbs, lists::long_options_in(help), offers_in(help)},
        // A verb's own options in its sections; the common ones anywhere.
        {"the manual page", lists::manual_verbs(man), lists::long_options_in(man),
         [&](std::string_view verb, std::string_view option, bool own) {
             return lists::has_word(own ? lists::manual_section(man, verb) : man, option);
         }},
        {"the bash completion", lists::bash_verbs(bash), lists::long_options_in(bash),
         offers_in(bash)},
        {"the zsh completion", lists::zsh_verbs(zsh), lists::long_options_in(zsh), offers_in(zsh)},
        // Each option is offered to the verbs its line lists.
        {"the fish completion", lists::fish_verbs(fish), lists::fish_options(fish),
         [&](std::string_view verb, std::string_view option, bool) {
             return lists::has_word(lists::fish_offers(fish, option), verb);
         }},
    };
    const lists::Names verbs = table_verbs();
    const lists::Names options = known_options();
    for (const auto& p : k_places) {
        SCOPED_TRACE(p.place);
        for (const Verb& verb : verb_table()) {
            EXPECT_TRUE(p.verbs.contains(verb.name))
                << p.place << " does not name the verb " << verb.name;
            for (const OptionName& option : verb.options) {
                EXPECT_TRUE(p.offers(verb.name, option.name, true))
                    << p.place << " lacks " << option.name << " of " << verb.name;
            }
            for (const std::string_view option : common_options(verb)) {
                EXPECT_TRUE(p.offers(verb.name, option, false))
                    << p.place << " lacks " << option << " of " << verb.name;
            }
        }
        for (const std::string& verb : p.verbs) {
            EXPECT_TRUE(verbs.contains(verb) || k_entry_words.contains(verb))
                << p.place << " names the verb " << verb << ", which the table lacks";
        }
        for (const std::string& option : p.options) {
            // The manual's "--option=value" is the form no option is read in.
            EXPECT_TRUE(options.contains(option) || k_entry_words.contains(option) ||
                        option == "--option")
                << p.place << " names the option " << option << ", which the table lacks";
        }
    }
}

TEST(VerbTable, TheCompletionsSkipTheValuesOfTheValueOptions) {
    const lists::Names values = known_options(true);
    EXPECT_EQ(values, lists::bash_value_options(source_file("completions/brovik-selmo.bash")));
    EXPECT_EQ(values, lists::fish_value_options(source_file("completions/brovik-selmo.fish")));
}

TEST(VerbTable, TheTestsRunEveryVerbThatMakesACall) {
    for (const Verb& verb : verb_table()) {
        if (verb.plan == nullptr) {
            continue;
        }
        const bool run = std::ranges::any_of(
            verb_checks::every_verb(), [&](const auto& r) { return r.args.front() == verb.name; });
        EXPECT_TRUE(run) << "every_verb() has no run of " << verb.name;
    }
    for (const auto& r : verb_checks::every_verb()) {
        const Verb* verb = find_verb(r.args.front());
        ASSERT_NE(nullptr, verb) << r.args.front() << " is not in the verb table";
        EXPECT_NE(std::ranges::find(verb->tools, r.tool, &verbs::Tool::name), verb->tools.end())
            << r.tool << " is not a tool of " << verb->name;
    }
}

TEST(VerbTable, RoutedRowsAreTheStatusReportsRouting) {
    std::vector<std::string> rows;
    for (const Verb& verb : verb_table()) {
        if (verb.routed) {
            rows.push_back(std::string(verb.name) + " " + std::string(verb.tools[0].name) + " " +
                           std::string(name_of(verb.home)));
        }
    }
    EXPECT_EQ((std::vector<std::string>{"compose render_video editor",
                                        "edit edit_video_clip editor", "stitch stitch_video studio",
                                        "duration get_audio_duration editor"}),
              rows);
    EXPECT_EQ(nullptr, find_verb("STATUS"));
    EXPECT_EQ(nullptr, find_verb("--json"));
    ASSERT_NE(nullptr, find_verb("status"));
    EXPECT_NE(nullptr, find_verb("status")->steps);
}
