/*
 * Reads verb and option names out of the manual page and the shell completion scripts as plain
 * text, so the verb table can be checked against them. lines_of, words_of and joined_lines split
 * the text, heading_verb picks the verb of a .SS heading, and calls finds the logical lines that
 * begin with a given command. Each exported reader applies these to one layout: section headings,
 * a marker function's arguments, an array literal, or options written in place.
 */
#include "selmo_names.hpp"

#include "verb_lists.hpp"

#include <algorithm>
#include <sstream>

#include "source_file.hpp"

namespace lists {

namespace {

// Letters, digits, '-' and '_' count as part of a name, so a hyphenated name is one word to
// has_word and long_options_in.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The words of `text`, split at spaces.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The verb a manual heading (".SS") is about: its first word, or empty for another line.
std::string heading_verb(std::string_view line) {
    if (!line.starts_with(".SS ")) {
        return "";
    }
    std::string_view heading = line.substr(4);
    if (heading.starts_with('"')) {
        heading.remove_prefix(1);
    }
    // The verb runs up to a blank or a quote: '.SS "get" value' gives get, and a heading with
    // neither gives the rest of the line.
    return std::string(heading.substr(0, heading.find_first_of(" \"")));
}

// A shell script's logical lines: a line that ends with a backslash goes on on the next.
std::vector<std::string> joined_lines(const std::string& script) {
    std::vector<std::string> lines;
    std::string pending;
    for (const std::string& line : lines_of(script)) {
        if (line.ends_with('\\')) {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        lines.push_back(pending + line);
        pending.clear();
    }
    return lines;
}

// The words after `start` on each logical line of `script` that begins with it, indentation
// aside.
std::vector<std::vector<std::string>> calls(const std::string& script, std::string_view start) {
    std::vector<std::vector<std::string>> found;
    for (const std::string& line : joined_lines(script)) {
        const std::string_view text =
            std::string_view(line).substr(std::min(line.size(), line.find_first_not_of(' ')));
        if (text.starts_with(start)) {
            found.push_back(words_of(text.substr(start.size())));
        }
    }
    return found;
}

} // namespace

bool has_word(std::string_view text, std::string_view word) {
    // Each match is tried in turn from one past the last. For example, 'get' in 'gets get' fails
    // at 0, because 's' follows it, and is then found at 5.
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !is_name_char(text[at - 1])) &&
            (end == text.size() || !is_name_char(text[end]))) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

Names long_options_in(std::string_view text) {
    Names found;
    for (auto at = text.find("--"); at != std::string_view::npos; at = text.find("--", at + 1)) {
        std::size_t end = at + 2;
        // A '--' counts only when no name character is glued before it and a lower-case letter
        // follows it. The name then runs over name characters, so '--time-out=5' gives
        // '--time-out'.
        if ((at > 0 && is_name_char(text[at - 1])) || end == text.size() || text[end] < 'a' ||
            text[end] > 'z') {
            continue;
        }
        while (end < text.size() && is_name_char(text[end])) {
            ++end;
        }
        found.emplace(text.substr(at, end - at));
    }
    return found;
}

std::string manual() {
    std::string text = source_file("doc/brovik-selmo.1");
    // The search restarts at the same index because erasing the backslash shifts the hyphen into
    // it; roff's "\-\-json" thus becomes "--json".
    for (auto at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
        text.erase(at, 1);
    }
    return text;
}

std::string manual_section(const std::string& man, std::string_view verb) {
    std::string section;
    bool inside = false;
    for (const std::string& line : lines_of(man)) {
        if (line.starts_with(".SS ")) {
            // Every heading resets the flag. A section therefore runs from a heading about the
            // verb to the next heading, several such sections are all kept, and lines before the
            // first heading never count.
            inside = heading_verb(line) == verb;
        }
        if (inside) {
            section += line + "\n";
        }
    }
    return section;
}

Names manual_verbs(const std::string& man) {
    Names verbs;
    for (const std::string& line : lines_of(man)) {
        if (const std::string verb = heading_verb(line); !verb.empty()) {
            verbs.insert(verb);
        }
    }
    return verbs;
}

Names bash_verbs(const std::string& bash) {
    for (const auto& words : calls(bash, "_brovik_selmo_words ")) {
        // The first call whose first word starts with a lower-case letter is taken as the verb
        // list; calls that begin with a variable or an option are passed over.
        if (!words.empty() && words[0][0] >= 'a' && words[0][0] <= 'z') {
            return {words.begin(), words.end()};
        }
    }
    return {};
}

Names bash_value_options(const std::string& bash) {
    Names options;
    for (const std::string& line : lines_of(bash)) {
        if (line.starts_with("_brovik_selmo_value_options")) {
            // The options are the words between the line's first and last double quotes.
            const std::size_t open = line.find('"');
            for (const std::string& word :
                 words_of(line.substr(open + 1, line.rfind('"') - open - 1))) {
                options.insert(word);
            }
        }
    }
    return options;
}

Names zsh_verbs(const std::string& zsh) {
    Names verbs;
    bool inside = false;
    for (const std::string& line : lines_of(zsh)) {
        if (line.find("local -a verbs=(") != std::string::npos) {
            inside = true;
        } else if (inside && words_of(line) == std::vector<std::string>{")"}) {
            inside = false;
        } else if (const std::size_t open = line.find('\''); inside && open != std::string::npos) {
            verbs.insert(line.substr(open + 1, line.find(':', open) - open - 1));
        }
    }
    return verbs;
}

Names fish_verbs(const std::string& fish) {
    Names verbs;
    const std::string_view needs_verb = "-n __brovik_selmo_needs_verb -a ";
    for (const std::string& line : lines_of(fish)) {
        if (const auto at = line.find(needs_verb); at != std::string::npos) {
            // Only the first word after the marker is the verb; the rest of the line is left out.
            verbs.insert(words_of(std::string_view(line).substr(at + needs_verb.size()))[0]);
        }
    }
    return verbs;
}

Names fish_options(const std::string& fish) {
    Names options = long_options_in(fish);
    for (const auto& words : calls(fish, "complete ")) {
        // Each '-l NAME' pair adds '--NAME', on top of the '--' names written out anywhere in the
        // script.
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            if (words[i] == "-l") {
                options.insert("--" + words[i + 1]);
            }
        }
    }
    return options;
}

Names fish_value_options(const std::string& fish) {
    Names options;
    for (const auto& words : calls(fish, "set -g __brovik_selmo_value_options ")) {
        options.insert(words.begin(), words.end());
    }
    return options;
}

std::string fish_offers(const std::string& fish, std::string_view option) {
    std::string offers;
    const std::string prefix = "__brovik_selmo_offer " + std::string(option) + " ";
    for (const std::string& line : lines_of(fish)) {
        if (const auto at = line.find(prefix); at != std::string::npos) {
            // Each matching line keeps what follows the prefix and ends in a line feed, so several
            // offers read as one text.
            offers += line.substr(at + prefix.size()) + "\n";
        }
    }
    return offers;
}

} // namespace lists
