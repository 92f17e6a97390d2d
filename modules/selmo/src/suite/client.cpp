#include "suite/client.hpp"

#include <csignal>
#include <functional>
#include <set>
#include <thread>

#include "base/interrupt.hpp"
#include "base/utf8.hpp"
#include "suite/conversation.hpp"
#include "suite/limits.hpp"
#include "suite/multi.hpp"
#include "suite/results.hpp"

namespace selmo::suite {

namespace {

// The kinds of failure after which a call that went out may still be at work at the application,
// which is then told to stop: it was neither answered nor turned down.
bool left_under_way(Failure::Kind kind) {
    using Kind = Failure::Kind;
    return kind == Kind::timed_out || kind == Kind::cut || kind == Kind::too_large ||
           kind == Kind::not_json || kind == Kind::protocol || kind == Kind::interrupted;
}

// A failure's message as the reason of a cancellation: at most k_longest_reason bytes of it, cut
// where a character ends (a message may quote a whole reply).
std::string reason_from(const Failure& failure) {
    if (failure.kind == Failure::Kind::timed_out) {
        return "timed out";
    }
    const std::string& message = failure.message;
    if (message.size() <= k_longest_reason) {
        return message;
    }
    return std::string(base::utf8_prefix(message, k_longest_reason)) + "...";
}

Json notification(std::string_view method) {
    Json note = Json::object();
    note["jsonrpc"] = "2.0";
    note["method"] = method;
    return note;
}

} // namespace

Client client_for(Suite suite, std::uint64_t timeout) {
    return Client(std::move(suite), timeout);
}

HttpRequest Client::http(HttpMethod method, std::string body, Clock::time_point deadline) const {
    return HttpRequest{.method = method,
                       .url = suite.url,
                       .headers = suite.headers,
                       .session_id = m_session_id,
                       .revision_headers = {},
                       .last_event_id = std::nullopt,
                       .body = std::move(body),
                       .deadline = deadline};
}

std::expected<Reply, Failure> Client::send(HttpMethod method, std::string body,
                                           std::uint64_t seconds) {
    return perform(http(method, std::move(body), deadline_after(seconds)), seconds,
                   [this](const std::string& id) { m_session_id = id; });
}

std::expected<Reply, Failure> Client::post(const Json& message) {
    auto reply = send(HttpMethod::post, base::to_text(message), timeout);
    if (reply && reply->status >= 400) {
        return std::unexpected(status_failure(suite.url, *reply, false));
    }
    return reply;
}

std::expected<void, Failure> Client::connect(CallWatch* watch) {
    if (m_initialized) {
        return {};
    }
    Json params = Json::object();
    params["protocolVersion"] = name_of(Revision::mcp_2025_03_26);
    params["capabilities"] = Json::object();
    params["clientInfo"] = client_info();
    if (auto result = request("initialize", std::move(params), watch); !result) {
        if (result.error().kind == Failure::Kind::refused_revision) {
            // The one place the revision is decided: an application that refuses the handshake
            // for its revision speaks 2026-07-28, which has none.
            m_revision = Revision::mcp_2026_07_28;
            m_initialized = true;
            return {};
        }
        const auto kind = result.error().kind == Failure::Kind::interrupted
                              ? Failure::Kind::interrupted
                              : Failure::Kind::not_reachable;
        return fail(kind, "the " + suite.name + " suite is not reachable (" +
                              result.error().message + ") \u2014 is the " + suite.app +
                              " app running? " + suite.hint);
    }
    // Servers answer the notification in many ways (202, 404, nothing); none of it matters.
    (void)post(notification("notifications/initialized"));
    m_initialized = true;
    return {};
}

std::expected<Json, Failure> Client::request(std::string_view method, Json params, CallWatch* watch,
                                             std::optional<Clock::time_point> deadline,
                                             base::RawJson* structured) {
    const bool tool_call = method == "tools/call";
    const bool sessions = m_revision == Revision::mcp_2025_03_26;
    for (bool renewed = false;; renewed = true) {
        const std::int64_t id = ++m_next_id;
        HttpRequest post =
            http(HttpMethod::post,
                 request_text(m_revision, id, method, params, tool_call && watch != nullptr),
                 deadline.value_or(deadline_after(timeout)));
        post.revision_headers = revision_headers(m_revision, method, params);
        Heard heard = converse(Talk{
            .request = std::move(post),
            .method = std::string(method),
            .id = id,
            .timeout = timeout,
            // 2026-07-28 has no standalone stream.
            .listen = tool_call && sessions,
            .watch = watch,
        });
        if (heard.session_id && sessions) {
            m_session_id = std::move(heard.session_id);
        }
        if (!heard.answer) {
            Failure& failure = heard.answer.error();
            // In 2026-07-28 a call is cancelled by closing its stream, which is done already.
            if (tool_call && sessions && heard.sent && left_under_way(failure.kind)) {
                // The application may be at work on it still, and is to be told to stop.
                m_unfinished = Unfinished{id, reason_from(failure)};
            }
            // The application no longer knows the session (it restarted, say): a new one is
            // started and the request made anew, with the next id, once more.
            if (!renewed && failure.kind == Failure::Kind::lost_session && method != "initialize") {
                m_session_id.reset();
                m_initialized = false;
                if (auto connected = connect(watch); !connected) {
                    return std::unexpected(std::move(connected.error()));
                }
                continue;
            }
            return std::unexpected(std::move(failure));
        }
        Json& answer = heard.answer->value;
        if (const auto error = answer.find("error"); error != answer.end()) {
            return fail(refuses_revision(*error, method) ? Failure::Kind::refused_revision
                                                         : Failure::Kind::rpc_error,
                        rpc_error(*error));
        }
        if (structured != nullptr) {
            *structured = std::move(heard.answer->structured);
        }
        const auto result = answer.find("result");
        if (result == answer.end()) {
            return Json(nullptr);
        }
        if (!sessions && asks_for_input(*result)) {
            return fail(Failure::Kind::protocol, std::string(k_asks_for_input));
        }
        return std::move(*result);
    }
}

std::expected<Outcome, Failure> Client::call(std::string_view tool, Json arguments,
                                             CallWatch* watch) {
    if (auto ok = connect(watch); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    Json params = Json::object();
    params["name"] = tool;
    params["arguments"] = std::move(arguments);
    base::RawJson structured;
    auto result = request("tools/call", std::move(params), watch, std::nullopt, &structured);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    if (!result->is_object()) {
        return Outcome{.text = "", .structured = base::RawJson()};
    }
    std::string text = joined_text(*result);
    const auto flag = result->find("isError");
    if (flag != result->end() && flag->is_boolean() && flag->get<bool>()) {
        return fail(Failure::Kind::tool_error, text.empty() ? std::string(tool) + " failed" : text);
    }
    return Outcome{.text = std::move(text), .structured = std::move(structured)};
}

std::expected<std::vector<std::string>, Failure>
Client::tool_names(std::optional<Clock::time_point> deadline,
                   std::optional<std::string_view> only) {
    if (auto ok = connect(); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    std::vector<std::string> names;
    // A cursor handed out again ends the listing. Only a hash of each is kept: a peer's cursors
    // may be megabytes each, and a false match only ends the listing a page early.
    std::set<std::size_t> cursors_seen;
    Json params = Json::object();
    for (int page = 0; page < k_most_pages; ++page) {
        auto result = request("tools/list", std::move(params), nullptr, deadline);
        if (!result) {
            return std::unexpected(std::move(result.error()));
        }
        if (!result->is_object()) {
            break;
        }
        add_tool_names(*result, only, names);
        const auto cursor = result->find("nextCursor");
        if (cursor == result->end() || !cursor->is_string() ||
            cursor->get_ref<const std::string&>().empty() ||
            !cursors_seen.insert(std::hash<std::string>{}(cursor->get_ref<const std::string&>()))
                 .second) {
            break;
        }
        params = Json::object();
        params["cursor"] = std::move(*cursor);
    }
    return names;
}

void Client::cancel(std::int64_t id, std::string_view reason) {
    Json note = notification("notifications/cancelled");
    note["params"] = Json::object();
    note["params"]["requestId"] = id;
    note["params"]["reason"] = reason;
    (void)send(HttpMethod::post, base::to_text(note), k_cancel_timeout);
}

void Client::cancel_unfinished() {
    if (!m_unfinished) {
        return;
    }
    const int signal = base::interrupt_signal();
    const std::string reason = signal == SIGTERM ? "terminated"
                               : signal != 0     ? "interrupted by the user"
                                                 : m_unfinished->reason;
    const std::int64_t id = m_unfinished->id;
    m_unfinished.reset();
    cancel(id, reason);
}

void Client::close() {
    if (!m_session_id) {
        return;
    }
    (void)send(HttpMethod::del, "", k_close_timeout);
    m_session_id.reset();
}

void end_sessions(const std::vector<Client*>& clients) {
    std::vector<Client*> open;
    for (Client* client : clients) {
        if (client != nullptr && client->session_id()) {
            open.push_back(client);
        }
    }
    // A run's usual one session ends here: a thread costs more than its whole DELETE.
    if (open.size() == 1) {
        open.front()->close();
        return;
    }
    // Each DELETE in a thread of its own: together they take the one second a single one may.
    std::vector<std::thread> closing;
    closing.reserve(open.size());
    for (Client* client : open) {
        closing.emplace_back([client] { client->close(); });
    }
    for (auto& thread : closing) {
        thread.join();
    }
}

} // namespace selmo::suite
