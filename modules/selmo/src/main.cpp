#include <csignal>
#include <string_view>

#include "cli/args.hpp"
#include "cli/help.hpp"
#include "cli/output.hpp"
#include "verbs/verbs.hpp"

namespace {

struct VerbEntry {
    std::string_view name;
    int (*run)(std::string_view verb, const Args& args, bool json);
};

constexpr VerbEntry k_verbs[] = {
    {"status", [](std::string_view, const Args& a, bool) { return cmd_status(a); }},
    {"image", cmd_generate},
    {"video", cmd_generate},
    {"music", cmd_generate},
    {"tts", [](std::string_view, const Args& a, bool j) { return cmd_tts(a, j); }},
    {"render", [](std::string_view, const Args& a, bool j) { return cmd_render(a, j); }},
    {"project", [](std::string_view, const Args& a, bool j) { return cmd_project(a, j); }},
    {"compose", [](std::string_view, const Args& a, bool j) { return cmd_compose(a, j); }},
    {"edit", [](std::string_view, const Args& a, bool j) { return cmd_edit(a, j); }},
    {"stitch", [](std::string_view, const Args& a, bool j) { return cmd_stitch(a, j); }},
    {"gallery", [](std::string_view, const Args& a, bool j) { return cmd_gallery(a, j); }},
    {"import", [](std::string_view, const Args& a, bool j) { return cmd_import(a, j); }},
    {"duration", [](std::string_view, const Args& a, bool j) { return cmd_duration(a, j); }},
};

int run(const Args& all) {
    if (all.empty()) {
        write_stdout(help_text());
        return 0;
    }
    if (has_flag(all, "--describe")) {
        write_stdout(std::string(description_line()) + "\n");
        return 0;
    }
    const std::string& verb = all.front();
    if (verb == "help" || verb == "--help" || verb == "-h" || verb.empty()) {
        write_stdout(help_text());
        return 0;
    }
    const Args args(all.begin() + 1, all.end());
    const bool json = has_flag(args, "--json");
    for (const auto& entry : k_verbs) {
        if (entry.name == verb) {
            return entry.run(verb, args, json);
        }
    }
    fail(json, "unknown verb '" + verb + "' \u2014 see brovik selmo --help");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe must show up as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const int status = run(Args(argv + 1, argv + argc));
    return output_failed() ? 1 : status;
}
