#pragma once

#include "selmo_names.hpp"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the manual page and the bash, zsh and fish completions name, read as each one lays it
// out, so that the verb table's test can hold them to the table in both directions.
namespace lists {

using Names = std::set<std::string, std::less<>>;

// True when `word` stands in `text` with no name character on either side.
bool has_word(std::string_view text, std::string_view word);

// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(std::string_view text);

// Every "--name" that stands in `text` as a word of its own or the start of one.
Names long_options_in(std::string_view text);

// The manual page as it reads: roff's "\-" is a hyphen.
std::string manual();

// The manual's sections of `verb`: each from a heading about the verb to the next heading.
std::string manual_section(const std::string& man, std::string_view verb);

// The verbs the manual's headings are about: the first word of each ".SS" line.
Names manual_verbs(const std::string& man);

// The bash script's verbs: the words it offers first, the first of its lists of plain words.
Names bash_verbs(const std::string& bash);

// The bash script's value options: its "_brovik_selmo_value_options" strings together.
Names bash_value_options(const std::string& bash);

// The zsh script's verbs: the names of its "verbs" array, each as 'NAME:description'.
Names zsh_verbs(const std::string& zsh);

// The fish script's verbs: what it completes where a verb is needed.
Names fish_verbs(const std::string& fish);

// Every long option the fish script names: as "--NAME" or, to complete it, as "-l NAME".
Names fish_options(const std::string& fish);

// The fish script's value options: "set -g __brovik_selmo_value_options ...".
Names fish_value_options(const std::string& fish);

// The fish script's lines that offer `option` ("__brovik_selmo_offer OPTION VERB..."), each
// without what comes before its verbs.
std::string fish_offers(const std::string& fish, std::string_view option);

} // namespace lists
