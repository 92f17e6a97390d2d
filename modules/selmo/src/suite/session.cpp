#include "suite/client.hpp"
#include "suite/interrupt.hpp"
#include "suite/transport.hpp"

#include <thread>
#include <vector>

namespace {

// How many of the requests that came in a JSON reply are answered.
constexpr std::size_t k_most_responses = 8;

// "{} ({})": the error's message (or "rpc error") and its code (or 0).
std::string rpc_error(const Json& error) {
    std::string text = "rpc error";
    std::int64_t code = 0;
    if (error.is_object()) {
        if (const auto m = error.find("message"); m != error.end() && m->is_string()) {
            text = m->get<std::string>();
        }
        if (const auto c = error.find("code"); c != error.end()) {
            if (c->is_number_unsigned()) {
                const auto value = c->get<std::uint64_t>();
                code = value <= INT64_MAX ? static_cast<std::int64_t>(value) : 0;
            } else if (c->is_number_integer()) {
                code = c->get<std::int64_t>();
            }
        }
    }
    return text + " (" + std::to_string(code) + ")";
}

} // namespace

Client client_for(Suite suite, std::uint64_t timeout) {
    return Client(std::move(suite), timeout);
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
    Json note = Json::object();
    note["jsonrpc"] = "2.0";
    note["method"] = "notifications/initialized";
    // Servers answer the notification in many ways (202, 404, nothing); none of it matters.
    (void)post(note, watch);
    m_initialized = true;
    return {};
}

std::expected<Reply, std::string> Client::post(const Json& message, CallWatch* watch) {
    std::optional<std::int64_t> id;
    if (const auto found = message.find("id");
        found != message.end() && message.contains("method") && found->is_number_integer()) {
        id = found->get<std::int64_t>();
    }
    return exchange(*this, HttpCall{.method = HttpMethod::post,
                                    .body = to_text(message),
                                    .answer_id = id,
                                    .watch = watch})
        .reply;
}

std::expected<Json, std::string>
Client::request(std::string_view method, Json params, CallWatch* watch,
                std::optional<std::chrono::steady_clock::time_point> deadline,
                RawJson* structured) {
    Json envelope = Json::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = nullptr;
    envelope["method"] = method;
    envelope["params"] = std::move(params);
    for (bool renewed = false;; renewed = true) {
        const std::int64_t id = ++m_next_id;
        envelope["id"] = id;
        const bool carried_session = m_session_id.has_value();
        if (method == "tools/call" && !interrupt_pending()) {
            m_call_id = id;
        }
        Verdict verdict = exchange(*this, HttpCall{.method = HttpMethod::post,
                                                   .body = to_text(envelope),
                                                   .answer_id = id,
                                                   .watch = watch,
                                                   .deadline = deadline,
                                                   .listen = method == "tools/call"});
        // A call the interrupt or the time-out ended is still under way at the application,
        // which is told to stop it.
        if (!interrupt_pending() && !verdict.timed_out) {
            m_call_id = 0;
        }
        if (!verdict.reply) {
            // The application no longer knows the session (it restarted, say): a new one is
            // started and the request sent once more.
            if (!renewed && carried_session && verdict.status == 404 && method != "initialize") {
                m_session_id.reset();
                m_initialized = false;
                if (auto connected = connect(watch); !connected) {
                    return std::unexpected(connected.error());
                }
                continue;
            }
            return std::unexpected(verdict.reply.error());
        }
        // Nothing is sent again: the request (a listing's cursor may be megabytes) is let go
        // before its answer is read.
        envelope = nullptr;
        std::vector<std::string> responses;
        auto answer = answer_in(std::move(*verdict.reply), id, &responses);
        // Each goes out on its own and may take its two seconds: a reply asking for thousands
        // would hold the run for hours. The first few are answered, as many as a stream may have
        // answered beside it at once.
        if (responses.size() > k_most_responses) {
            responses.resize(k_most_responses);
        }
        for (auto& response : responses) {
            (void)exchange(*this, HttpCall{.method = HttpMethod::post,
                                           .body = std::move(response),
                                           .limit = std::chrono::seconds(2)});
        }
        if (!answer) {
            return std::unexpected(answer.error());
        }
        Json& message = answer->json;
        if (const auto error = message.find("error"); error != message.end()) {
            return std::unexpected(rpc_error(*error));
        }
        if (structured != nullptr) {
            *structured = std::move(answer->structured);
        }
        if (const auto result = message.find("result"); result != message.end()) {
            return std::move(*result);
        }
        return Json(nullptr);
    }
}

void Client::cancel(std::int64_t id, std::string_view reason) {
    Json note = Json::object();
    note["jsonrpc"] = "2.0";
    note["method"] = "notifications/cancelled";
    note["params"] = Json::object();
    note["params"]["requestId"] = id;
    note["params"]["reason"] = reason;
    (void)exchange(*this, HttpCall{.method = HttpMethod::post,
                                   .body = to_text(note),
                                   .limit = std::chrono::seconds(2)});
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

void Client::close() {
    if (!m_session_id) {
        return;
    }
    (void)exchange(*this, HttpCall{.method = HttpMethod::del, .limit = std::chrono::seconds(1)});
    m_session_id.reset();
}
