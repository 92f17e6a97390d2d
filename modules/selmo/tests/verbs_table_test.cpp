// The verb table is the one place a verb's facts live. Everything that lists verbs by hand (the
// help text, the manual page, the three completion scripts, the tests' runs of every verb)
// must name each verb of the table and each option it reads; a missing one fails by name.

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/help.hpp"
#include "verbs/table.hpp"
#include "verbs_fixture.hpp"

namespace {

std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(SELMO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// True when `word` stands in `text` with no name character on either side.
bool has_word(std::string_view text, std::string_view word) {
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !is_name_char(text[at - 1])) &&
            (end == text.size() || !is_name_char(text[end]))) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The manual page as it reads: roff's "\-" is a hyphen.
std::string manual() {
    std::string text = source_file("doc/brovik-selmo.1");
    for (auto at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
        text.erase(at, 1);
    }
    return text;
}

// The manual's sections of `verb`: each from a heading that starts with the verb to the next
// heading.
std::string manual_section(const std::string& man, std::string_view verb) {
    std::string section;
    bool inside = false;
    for (const std::string& line : lines_of(man)) {
        if (line.starts_with(".SS ")) {
            std::string_view heading = std::string_view(line).substr(4);
            if (heading.starts_with('"')) {
                heading.remove_prefix(1);
            }
            inside = heading.substr(0, heading.find_first_of(" \"")) == verb;
        }
        if (inside) {
            section += line + "\n";
        }
    }
    return section;
}

// The fish script's lines that offer `option`: "__brovik_selmo_offer OPTION VERB...".
std::string fish_offers(const std::string& fish, std::string_view option) {
    std::string offers;
    const std::string prefix = "__brovik_selmo_offer " + std::string(option) + " ";
    for (const std::string& line : lines_of(fish)) {
        if (line.find(prefix) != std::string::npos) {
            offers += line.substr(line.find(prefix) + prefix.size()) + "\n";
        }
    }
    return offers;
}

// The options a verb reads: its own from the table, "--json" always, "--timeout" for a verb
// that makes a planned call, "--app" for a routed one.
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

} // namespace

TEST(VerbTable, EveryListNamesEveryVerbAndItsOptions) {
    const std::string help(help_text());
    const std::string man = manual();
    const std::string bash = source_file("completions/brovik-selmo.bash");
    const std::string zsh = source_file("completions/_brovik-selmo");
    const std::string fish = source_file("completions/brovik-selmo.fish");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(bash.empty());
    ASSERT_FALSE(zsh.empty());
    ASSERT_FALSE(fish.empty());
    // Each place: whether it names a verb, and whether it offers an option for a verb (its
    // own, or a common one).
    using Names = std::function<bool(std::string_view verb)>;
    using Offers = std::function<bool(std::string_view verb, std::string_view option, bool own)>;
    const auto names_in = [](const std::string& text) -> Names {
        return [&text](std::string_view verb) { return has_word(text, verb); };
    };
    const auto offers_in = [](const std::string& text) -> Offers {
        return [&text](std::string_view, std::string_view option, bool) {
            return has_word(text, option);
        };
    };
    const struct {
        const char* place;
        Names names;
        Offers offers;
    } k_places[] = {
        {"the help text", names_in(help), offers_in(help)},
        // A verb's own options in its sections; the common ones anywhere.
        {"the manual page",
         [&](std::string_view verb) { return has_word(manual_section(man, verb), verb); },
         [&](std::string_view verb, std::string_view option, bool own) {
             return has_word(own ? manual_section(man, verb) : man, option);
         }},
        {"the bash completion", names_in(bash), offers_in(bash)},
        // The completions name a verb where they offer it, not in a description.
        {"the zsh completion",
         [&](std::string_view verb) {
             return zsh.find("'" + std::string(verb) + ":") != std::string::npos;
         },
         offers_in(zsh)},
        // Each option is offered to the verbs its line lists.
        {"the fish completion",
         [&](std::string_view verb) {
             return fish.find("__brovik_selmo_needs_verb -a " + std::string(verb) + " ") !=
                    std::string::npos;
         },
         [&](std::string_view verb, std::string_view option, bool) {
             return has_word(fish_offers(fish, option), verb);
         }},
    };
    for (const auto& p : k_places) {
        SCOPED_TRACE(p.place);
        for (const Verb& verb : verb_table()) {
            EXPECT_TRUE(p.names(verb.name)) << p.place << " does not name the verb " << verb.name;
            for (const std::string_view option : verb.options) {
                EXPECT_TRUE(p.offers(verb.name, option, true))
                    << p.place << " lacks " << option << " of " << verb.name;
            }
            for (const std::string_view option : common_options(verb)) {
                EXPECT_TRUE(p.offers(verb.name, option, false))
                    << p.place << " lacks " << option << " of " << verb.name;
            }
        }
    }
}

TEST(VerbTable, TheTestsRunEveryVerbThatMakesACall) {
    for (const Verb& verb : verb_table()) {
        if (verb.plan == nullptr) {
            continue;
        }
        const bool run = std::ranges::any_of(
            verbs::every_verb(), [&](const auto& r) { return r.args.front() == verb.name; });
        EXPECT_TRUE(run) << "every_verb() has no run of " << verb.name;
    }
    for (const auto& r : verbs::every_verb()) {
        const Verb* verb = find_verb(r.args.front());
        ASSERT_NE(nullptr, verb) << r.args.front() << " is not in the verb table";
        EXPECT_NE(std::ranges::find(verb->tools, r.tool), verb->tools.end())
            << r.tool << " is not a tool of " << verb->name;
    }
}
