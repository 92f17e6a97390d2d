#pragma once

// Shared pieces of the tests of a call's whole life: a studio that answers some requests its own
// way, the environment that points the built binary at it, and what the requests it got were.

#include "selmo_names.hpp"

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"
#include "timing.hpp"

namespace call_life {

inline const std::string k_path_line = "/out/generate_image_file.bin\n";

inline bool is_delete(const Request& request) {
    return request.request_line.starts_with("DELETE ");
}

inline bool is_get(const Request& request) {
    return request.request_line.starts_with("GET ");
}

// A GET without Last-Event-ID: the standalone stream a call opens beside its request.
inline bool is_standalone(const Request& request) {
    return is_get(request) && request.header("last-event-id").empty();
}

// A GET with Last-Event-ID: a dropped stream resumed.
inline bool is_resumption(const Request& request) {
    return is_get(request) && !request.header("last-event-id").empty();
}

// What each request was: its JSON-RPC method, "DELETE", or "GET" for a resumed stream. The
// standalone stream is left out: whether it reaches the application before a short call ends is
// a race, which the tests of the standalone stream look at on their own.
inline std::vector<std::string> kinds(const FakeSuite& fake) {
    std::vector<std::string> out;
    for (const auto& request : fake.requests()) {
        if (is_standalone(request)) {
            continue;
        }
        out.push_back(is_delete(request) ? "DELETE" : is_get(request) ? "GET" : request.method());
    }
    return out;
}

// Runs `check(c, delivery)` for each case `c` of `cases` (each with a `name`) under each delivery,
// all side by side: most of a run is waiting, and a split or late one most of all. A run's
// failures name its case and its delivery.
template <class Cases, class Check> void under_each_delivery(const Cases& cases, Check check) {
    std::vector<std::future<void>> runs;
    for (const auto& c : cases) {
        for (const Delivery delivery : k_deliveries) {
            runs.push_back(std::async(std::launch::async, [&c, delivery, &check] {
                SCOPED_TRACE(std::string(c.name) + ", delivered " +
                             std::string(delivery_name(delivery)));
                check(c, delivery);
            }));
        }
    }
    for (auto& run : runs) {
        run.get();
    }
}

// The studio as McpApp plays it, but for the requests `special` answers itself.
inline Handler studio_with(std::function<std::optional<Script>(const Request&)> special,
                           McpApp app = McpApp{.tools = {"generate_image_file"}}) {
    const Handler plain = app.handler();
    return [special, plain](const Request& request) {
        if (auto script = special(request)) {
            return *script;
        }
        return plain(request);
    };
}

// The studio as McpApp plays it, but for tools/call, which `on_call` answers.
inline Handler studio_calling(std::function<Script(const Request&)> on_call) {
    return studio_with([on_call](const Request& r) -> std::optional<Script> {
        if (r.method() == "tools/call") {
            return on_call(r);
        }
        return std::nullopt;
    });
}

// A POST without a method: the client's response to a request of the application.
inline bool is_response(const Request& request) {
    return request.request_line.starts_with("POST ") && request.method().empty();
}

// studio_with, taking the client's responses to the application's requests with 202.
inline Handler talking_studio(std::function<std::optional<Script>(const Request&)> special) {
    return studio_with([special](const Request& r) -> std::optional<Script> {
        if (is_response(r)) {
            return send(http_reply(202, "", ""));
        }
        return special(r);
    });
}

// Points the binary at `studio`, and at `editor` when given (else at a closed port).
inline RunOptions studio_at(const FakeSuite& studio, const FakeSuite* editor = nullptr) {
    RunOptions options;
    options.env = {{"BROVIK_SELMO_STUDIO_URL", studio.url()},
                   {"BROVIK_SELMO_EDITOR_URL", editor != nullptr ? editor->url() : closed_url()}};
    return options;
}

// A reply head that starts an event stream and never says where it ends.
inline const std::string k_stream_head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                         "Cache-Control: no-cache\r\n\r\n";

inline Json answer_to(const Request& request) {
    return McpApp::answer(
        request.json()["id"],
        McpApp::tool_result("done", Json{{"path", "/out/generate_image_file.bin"}}));
}

inline Json progress_note(int step) {
    return Json{{"jsonrpc", "2.0"},
                {"method", "notifications/progress"},
                {"params", Json{{"progressToken", 2}, {"progress", step}}}};
}

// The image verb succeeded and printed the path the studio gave.
inline void expect_image_made(const RunResult& run) {
    EXPECT_EQ(k_path_line, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
}

// The studio got one cancellation, of request 2 with `reason`, on the session with its headers.
inline void expect_one_cancel(const FakeSuite& studio, std::string_view reason) {
    const auto cancels = studio.requests("notifications/cancelled");
    ASSERT_EQ(1u, cancels.size());
    EXPECT_EQ(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2,"reason":")" +
            std::string(reason) + "\"}}",
        cancels[0].body);
    EXPECT_EQ("sess-1", cancels[0].header("mcp-session-id"));
    EXPECT_EQ("1", cancels[0].header("x-selmo-studio"));
}

// The refusal of a GET by an application without a standalone stream.
inline const std::string k_get_not_allowed =
    "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// `message` as an event with the id `id`.
inline std::string event_with_id(std::string_view id, const Json& message) {
    return "id: " + std::string(id) + "\nevent: message\ndata: " + base::to_text(message) + "\n\n";
}

// The GETs that resumed a stream.
inline std::vector<Request> gets_of(const FakeSuite& fake) {
    std::vector<Request> found;
    for (auto& request : fake.requests()) {
        if (is_resumption(request)) {
            found.push_back(std::move(request));
        }
    }
    return found;
}

} // namespace call_life
