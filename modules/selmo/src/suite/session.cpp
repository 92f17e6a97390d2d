#include "suite/client.hpp"

Client client_for(Suite suite, std::uint64_t timeout) {
    return Client{.suite = std::move(suite),
                  .session_id = std::nullopt,
                  .timeout = timeout,
                  .next_id = 0,
                  .initialized = false};
}

std::expected<void, std::string> Client::connect(CallWatch* watch) {
    if (initialized) {
        return {};
    }
    Json params = Json::object();
    params["protocolVersion"] = "2025-03-26";
    params["capabilities"] = Json::object();
    params["clientInfo"] = Json::object();
    params["clientInfo"]["name"] = "brovik-selmo";
    params["clientInfo"]["version"] = "0.1.2";
    if (auto result = request("initialize", std::move(params), watch); !result) {
        return std::unexpected("the " + suite.name + " suite is not reachable (" + result.error() +
                               ") \u2014 is the " + suite.app + " app running? " + suite.hint);
    }
    Json note = Json::object();
    note["jsonrpc"] = "2.0";
    note["method"] = "notifications/initialized";
    // Servers answer the notification in many ways (202, 404, nothing); none of it matters.
    (void)post(note, watch);
    initialized = true;
    return {};
}

std::expected<Json, std::string> Client::request(std::string_view method, Json params,
                                                 CallWatch* watch) {
    const std::int64_t id = ++next_id;
    Json envelope = Json::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = id;
    envelope["method"] = method;
    envelope["params"] = std::move(params);
    const auto reply = post(envelope, watch);
    if (!reply) {
        return std::unexpected(reply.error());
    }
    auto answer = parse(reply->content_type, reply->body, id,
                        reply->body.capacity() - reply->body.size());
    if (!answer) {
        return std::unexpected(answer.error());
    }
    if (const auto error = answer->find("error"); error != answer->end()) {
        std::string text = "rpc error";
        std::int64_t code = 0;
        if (error->is_object()) {
            if (const auto m = error->find("message"); m != error->end() && m->is_string()) {
                text = m->get<std::string>();
            }
            if (const auto c = error->find("code"); c != error->end()) {
                if (c->is_number_unsigned()) {
                    const auto value = c->get<std::uint64_t>();
                    code = value <= INT64_MAX ? static_cast<std::int64_t>(value) : 0;
                } else if (c->is_number_integer()) {
                    code = c->get<std::int64_t>();
                }
            }
        }
        return std::unexpected(text + " (" + std::to_string(code) + ")");
    }
    if (const auto result = answer->find("result"); result != answer->end()) {
        return std::move(*result);
    }
    return Json(nullptr);
}
