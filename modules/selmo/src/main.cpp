#include <algorithm>
#include <csignal>
#include <string_view>

#include "base/interrupt.hpp"
#include "frontend/help.hpp"
#include "frontend/options.hpp"
#include "frontend/output.hpp"
#include "suite/client.hpp"
#include "verbs/runner.hpp"
#include "verbs/table.hpp"

namespace {

int run(const Args& all) {
    if (all.empty()) {
        show_stdout(verb_help());
        return 0;
    }
    if (std::ranges::find(all, "--describe") != all.end()) {
        show_stdout(std::string(description_line()) + "\n");
        return 0;
    }
    const std::string& verb = all.front();
    if (verb == "--version" || verb == "-V") {
        write_stdout("brovik-selmo " + std::string(k_client_version) + "\n");
        return 0;
    }
    if (verb == "help" || verb == "--help" || verb == "-h" || verb.empty()) {
        show_stdout(verb_help());
        return 0;
    }
    const Options options = read_options(Args(all.begin() + 1, all.end()), option_names());
    if (const Verb* found = find_verb(verb)) {
        return run_verb(*found, options);
    }
    options.output.failure("unknown verb '" + verb + "' \u2014 see brovik selmo --help");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe must show up as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    watch_interrupts();
    const int status = run(Args(argv + 1, argv + argc));
    return output_failed() ? 1 : status;
}
