#pragma once

#include <expected>
#include <string>
#include <utility>

namespace selmo::suite {

// Why talking with an application failed: what went wrong, which callers decide by, and the
// one-line message for the user, which nothing looks into.
struct Failure {
    enum class Kind {
        // No reply: the address could not be reached (refused, not found, a bad URL), or the
        // connection broke before the request went out.
        unreachable,
        // The request's time-out ran out, at any step.
        timed_out,
        // The request went out, and the reply broke off before it was whole: a connection that
        // closed or reset, an event stream that dropped and could not be resumed.
        cut,
        // A reply or one of its events was past the size limit.
        too_large,
        // A reply whose body is not JSON.
        not_json,
        // A reply that breaks the protocol: no answer to the request, a head that cannot be
        // read, a session id that cannot be sent back.
        protocol,
        // A redirection to another origin, which is never followed.
        refused_redirect,
        // A reply of HTTP status 400 or above.
        http_status,
        // HTTP 404 to a request that carried a session id: the application no longer knows it.
        lost_session,
        // The application answered with a JSON-RPC error.
        rpc_error,
        // The application does not take the protocol revision the request was made in.
        refused_revision,
        // The tool ran and reported that it failed.
        tool_error,
        // The handshake failed: the application cannot be talked to (the message says why).
        not_reachable,
        // An interrupt (Ctrl-C, SIGTERM) ended it: "cancelled".
        interrupted,
    };

    Kind kind;
    std::string message;
};

// A failure of `kind` with `message`, as the error of an expected.
inline std::unexpected<Failure> fail(Failure::Kind kind, std::string message) {
    return std::unexpected(Failure{kind, std::move(message)});
}

} // namespace selmo::suite
