#include "suite/client.hpp"

#include <csignal>
#include <functional>
#include <set>
#include <thread>

#include "base/interrupt.hpp"
#include "base/utf8.hpp"
#include "suite/conversation.hpp"
#include "suite/multi.hpp"
#include "suite/results.hpp"

namespace selmo::suite {

namespace {

// How every request's text begins, as to_text writes it: its id follows.
constexpr std::string_view k_envelope_start = R"({"jsonrpc":"2.0","id":)";

// A failure's message as the reason of a cancellation: at most this many bytes of it, cut where a
// character ends (a message may quote a whole reply).
constexpr std::size_t k_longest_reason = 256;

std::string reason_from(const std::string& failure) {
    if (failure.size() <= k_longest_reason) {
        return failure;
    }
    return std::string(base::utf8_prefix(failure, k_longest_reason)) + "...";
}

// A listing that keeps handing out cursors is cut off here.
constexpr int k_max_pages = 50;

// The bounds of the requests whose answers are not waited for.
constexpr std::uint64_t k_cancel_seconds = 2;
constexpr std::uint64_t k_close_seconds = 1;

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
                       .last_event_id = std::nullopt,
                       .body = std::move(body),
                       .deadline = deadline};
}

Verdict Client::send(HttpMethod method, std::string body, std::uint64_t seconds) {
    Verdict verdict = perform(http(method, std::move(body), deadline_after(seconds)), seconds);
    if (verdict.session_id) {
        m_session_id = std::move(verdict.session_id);
    }
    return verdict;
}

std::expected<Reply, std::string> Client::post(const Json& message) {
    return send(HttpMethod::post, base::to_text(message), timeout).reply;
}

std::expected<void, std::string> Client::connect(CallWatch* watch) {
    if (m_initialized) {
        return {};
    }
    Json params = Json::object();
    params["protocolVersion"] = "2025-03-26";
    params["capabilities"] = Json::object();
    params["clientInfo"] = Json::object();
    params["clientInfo"]["name"] = k_client_name;
    params["clientInfo"]["version"] = k_client_version;
    if (auto result = request("initialize", std::move(params), watch); !result) {
        return std::unexpected("the " + suite.name + " suite is not reachable (" + result.error() +
                               ") \u2014 is the " + suite.app + " app running? " + suite.hint);
    }
    // Servers answer the notification in many ways (202, 404, nothing); none of it matters.
    (void)post(notification("notifications/initialized"));
    m_initialized = true;
    return {};
}

std::expected<Json, std::string> Client::request(std::string_view method, Json params,
                                                 CallWatch* watch,
                                                 std::optional<Clock::time_point> deadline,
                                                 base::RawJson* structured) {
    Json envelope = Json::object();
    envelope["jsonrpc"] = "2.0";
    std::int64_t id = ++m_next_id;
    envelope["id"] = id;
    envelope["method"] = method;
    envelope["params"] = std::move(params);
    // A listing's cursor may be megabytes: the request is held once, as the text that goes out.
    std::string body = base::to_text(envelope);
    envelope = nullptr;
    const bool tool_call = method == "tools/call";
    for (bool renewed = false;; renewed = true) {
        const bool carried_session = m_session_id.has_value();
        Heard heard = converse(Talk{
            .request =
                http(HttpMethod::post, std::move(body), deadline.value_or(deadline_after(timeout))),
            .id = id,
            .timeout = timeout,
            .listen = tool_call,
            .watch = watch,
        });
        if (heard.session_id) {
            m_session_id = std::move(heard.session_id);
        }
        if (tool_call && heard.under_way) {
            // The application may be at work on it still, and is to be told to stop.
            m_unfinished =
                Unfinished{id, heard.timed_out ? "timed out" : reason_from(heard.answer.error())};
        }
        if (!heard.answer) {
            // The application no longer knows the session (it restarted, say): a new one is
            // started and the request sent once more, with the next id.
            if (!renewed && carried_session && heard.status == 404 && method != "initialize") {
                m_session_id.reset();
                m_initialized = false;
                if (auto connected = connect(watch); !connected) {
                    return std::unexpected(connected.error());
                }
                body = std::move(heard.lost_session_body);
                const std::string old_id = std::to_string(id);
                id = ++m_next_id;
                body.replace(k_envelope_start.size(), old_id.size(), std::to_string(id));
                continue;
            }
            return std::unexpected(std::move(heard.answer.error()));
        }
        Json& answer = heard.answer->value;
        if (const auto error = answer.find("error"); error != answer.end()) {
            return std::unexpected(rpc_error(*error));
        }
        if (structured != nullptr) {
            *structured = std::move(heard.answer->structured);
        }
        if (const auto result = answer.find("result"); result != answer.end()) {
            return std::move(*result);
        }
        return Json(nullptr);
    }
}

std::expected<Outcome, std::string> Client::call(std::string_view tool, Json arguments,
                                                 CallWatch* watch) {
    if (auto ok = connect(watch); !ok) {
        return std::unexpected(ok.error());
    }
    Json params = Json::object();
    params["name"] = tool;
    params["arguments"] = std::move(arguments);
    if (watch != nullptr) {
        // The request about to go out carries the next id; progress is tied to it.
        params["_meta"] = Json::object();
        params["_meta"]["progressToken"] = m_next_id + 1;
    }
    base::RawJson structured;
    auto result = request("tools/call", std::move(params), watch, std::nullopt, &structured);
    if (!result) {
        return std::unexpected(result.error());
    }
    if (!result->is_object()) {
        return Outcome{.text = "", .structured = base::RawJson()};
    }
    std::string text = joined_text(*result);
    const auto flag = result->find("isError");
    if (flag != result->end() && flag->is_boolean() && flag->get<bool>()) {
        return std::unexpected(text.empty() ? std::string(tool) + " failed" : text);
    }
    return Outcome{.text = std::move(text), .structured = std::move(structured)};
}

std::expected<std::vector<std::string>, std::string>
Client::tool_names(std::optional<Clock::time_point> deadline,
                   std::optional<std::string_view> only) {
    if (auto ok = connect(); !ok) {
        return std::unexpected(ok.error());
    }
    std::vector<std::string> names;
    // A cursor handed out again ends the listing. Only a hash of each is kept: a peer's cursors
    // may be megabytes each, and a false match only ends the listing a page early.
    std::set<std::size_t> cursors_seen;
    Json params = Json::object();
    for (int page = 0; page < k_max_pages; ++page) {
        auto result = request("tools/list", std::move(params), nullptr, deadline);
        if (!result) {
            return std::unexpected(result.error());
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
    (void)send(HttpMethod::post, base::to_text(note), k_cancel_seconds);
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
    (void)send(HttpMethod::del, "", k_close_seconds);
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
