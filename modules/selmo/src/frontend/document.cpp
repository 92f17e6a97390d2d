/*
 * Reads a whole document from a file or from standard input into memory, checks that it is valid
 * UTF-8, then parses it as JSON, turning each failure into one message string. read_document may
 * first show a prompt for a person at a terminal, then calls read_doc. read_doc calls read_text
 * and then base::read_json. read_text chooses the source and prefixes errors with where they came
 * from, and read_all does the reading under a size cap.
 */
#include "frontend/document.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "base/interrupt.hpp"
#include "base/utf8.hpp"
#include "frontend/output.hpp"

namespace selmo::cli {

namespace {

// Reads everything from `fd`, up to k_max_document bytes; fails with the system's description
// of the error, and when there is more or no memory for it.
std::expected<std::string, std::string> read_all(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) {
            return text;
        }
        // The cap is checked before appending, so a document of exactly k_max_document bytes is
        // taken and one byte more fails. The message shows k_max_document >> 20, i.e. 64 MiB.
        if (got > 0 && text.size() + static_cast<std::size_t>(got) > k_max_document) {
            return std::unexpected("the document is larger than " +
                                   std::to_string(k_max_document >> 20) + " MiB");
        }
        if (got < 0) {
            if (errno == EINTR) {
                // A person who interrupts a wait for standard input ends the run.
                if (base::interrupt_pending()) {
                    return std::unexpected(std::string("cancelled"));
                }
                continue;
            }
            return std::unexpected(std::string(std::strerror(errno)));
        }
        try {
            text.append(buffer, static_cast<std::size_t>(got));
        } catch (const std::bad_alloc&) {
            // A failed allocation is reported with the system's text for ENOMEM, the same text
            // read_doc uses when parsing runs out of memory.
            return std::unexpected(std::string(std::strerror(ENOMEM)));
        }
    }
}

std::expected<std::string, std::string> read_text(std::optional<std::string_view> path) {
    const bool from_stdin = !path || *path == "-";
    const std::string where = from_stdin ? "stdin: " : "read " + std::string(*path) + ": ";
    std::expected<std::string, std::string> text;
    if (from_stdin) {
        text = read_all(STDIN_FILENO);
    } else {
        // O_CLOEXEC keeps the descriptor out of any child process. It is closed whatever read_all
        // returns.
        const int fd = ::open(std::string(*path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return std::unexpected(where + std::strerror(errno));
        }
        text = read_all(fd);
        ::close(fd);
    }
    if (!text) {
        return std::unexpected(where + text.error());
    }
    // The whole text is checked as UTF-8 before any JSON parsing.
    if (!base::is_valid_utf8(*text)) {
        return std::unexpected(where + "stream did not contain valid UTF-8");
    }
    return text;
}

} // namespace

std::expected<Json, std::string> read_doc(std::optional<std::string_view> path) {
    const auto text = read_text(path);
    if (!text) {
        return std::unexpected(text.error());
    }
    auto doc = base::read_json(*text);
    // A parse that ran out of memory is reported like a read failure, with the source prefix and
    // the system's text, not as invalid JSON.
    if (!doc && doc.error().kind == base::JsonFault::Kind::no_memory) {
        const bool from_stdin = !path || *path == "-";
        return std::unexpected((from_stdin ? "stdin: " : "read " + std::string(*path) + ": ") +
                               std::strerror(ENOMEM));
    }
    if (!doc) {
        return std::unexpected("input is not valid JSON: " + doc.error().description);
    }
    return std::move(*doc);
}

std::expected<Json, std::string>
read_document(std::string_view what, std::optional<std::string_view> path, const Output& output) {
    if ((!path || *path == "-") && output.person_watches() && is_terminal(STDIN_FILENO)) {
        show_stderr("brovik-selmo: waiting for the " + std::string(what) +
                    " on standard input; end it with Ctrl-D (or name a file instead of -)\n");
    }
    return read_doc(path);
}

} // namespace selmo::cli
