#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string_view>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/interrupt.hpp"
#include "frontend/help.hpp"
#include "frontend/options.hpp"
#include "frontend/output.hpp"
#include "frontend/trace.hpp"
#include "suite/client.hpp"
#include "verbs/hints.hpp"
#include "verbs/runner.hpp"
#include "verbs/table.hpp"

namespace selmo {
namespace {

// glibc raises the size from which a block gets pages of its own to that of the largest block
// freed so far. The buffers of a large message (its text, its document, the next request that
// quotes it) then come from the heap, where a block freed below another is not given back, and a
// run that reads several such messages holds them all: a listing of 16 pages, each with a 9 MiB
// cursor, peaked at 57.7 MB, and at 48.2 MB with the size fixed. Other C libraries: as they are.
void keep_large_blocks_apart() {
#if defined(__GLIBC__)
    constexpr int k_own_pages_from = 128 * 1024; // glibc's own starting value
    mallopt(M_MMAP_THRESHOLD, k_own_pages_from);
#endif
}

// Answers help, --describe and --version, or runs the verb the arguments name; returns the exit
// status.
int run_arguments(const cli::Args& all) {
    if (all.empty()) {
        cli::show_stdout(verbs::verb_help());
        return 0;
    }
    if (std::ranges::find(all, "--describe") != all.end()) {
        cli::show_stdout(std::string(cli::description_line()) + "\n");
        return 0;
    }
    const std::string& verb = all.front();
    if (verb == "--version" || verb == "-V") {
        cli::write_stdout("brovik-selmo " + std::string(suite::k_client_version) + "\n");
        return 0;
    }
    if (verb == "help" || verb == "--help" || verb == "-h" || verb.empty()) {
        cli::show_stdout(verbs::verb_help());
        return 0;
    }
    const cli::Options options =
        cli::read_options(cli::Args(all.begin() + 1, all.end()), verbs::option_names());
    if (const verbs::Verb* found = verbs::find_verb(verb)) {
        return verbs::run_verb(*found, options);
    }
    options.output.failure("unknown verb '" + verb + "' \u2014 see brovik selmo --help",
                           verbs::unknown_verb_hint(verb));
    return 1;
}

} // namespace
} // namespace selmo

int main(int argc, char** argv) {
    // A closed pipe must show up as a failed write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    selmo::keep_large_blocks_apart();
    selmo::base::watch_interrupts();
    selmo::cli::trace_if_asked();
    const int status = selmo::run_arguments(selmo::cli::Args(argv + 1, argv + argc));
    return selmo::cli::status_after_writes(status);
}
