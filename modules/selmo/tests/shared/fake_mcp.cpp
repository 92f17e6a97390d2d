// What the fake applications send: replies built by hand, a closed port, and the well-behaved
// MCP application most tests start from. The server that sends it all is in fake_suite.cpp.

#include "selmo_names.hpp"

#include "fake_suite.hpp"
#include "portable.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Writes the status line with the fixed reason "Status", then each extra line, then Content-Length
// last. For example, head(404, 3, {}) gives "HTTP/1.1 404 Status\r\nContent-Length: 3\r\n\r\n".
std::string head(int status, std::size_t length, const std::vector<std::string>& extra) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const auto& line : extra) {
        out += line + "\r\n";
    }
    return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string http_reply(int status, std::string_view content_type, std::string_view body,
                       const std::vector<std::string>& extra) {
    std::vector<std::string> lines;
    if (!content_type.empty()) {
        lines.push_back("Content-Type: " + std::string(content_type));
    }
    lines.insert(lines.end(), extra.begin(), extra.end());
    std::string out = head(status, body.size(), lines);
    // Inserting two characters before the end places Connection after Content-Length but still
    // ahead of the blank line that ends the head.
    out.insert(out.size() - 2, "Connection: close\r\n");
    out += body;
    return out;
}

// Sends the whole body as one chunk. An empty body gets only the last chunk, because a zero-size
// chunk would itself end the body.
std::string chunked_reply(int status, std::string_view content_type, std::string_view body,
                          const std::vector<std::string>& extra) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    if (!content_type.empty()) {
        out += "Content-Type: " + std::string(content_type) + "\r\n";
    }
    for (const auto& line : extra) {
        out += line + "\r\n";
    }
    out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (!body.empty()) {
        char size[32];
        // A 300-byte body gives "12c\r\n".
        std::snprintf(size, sizeof size, "%zx\r\n", body.size());
        out += size;
        out += body;
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Makes each message one "message" event; the blank line ends the event.
std::string sse_body(const std::vector<Json>& messages) {
    std::string out;
    for (const auto& message : messages) {
        out += "event: message\ndata: " + to_text(message) + "\n\n";
    }
    return out;
}

// Window bits 15 + 16 make deflate write a gzip header and trailer instead of zlib's. The output
// is sized by deflateBound, so one Z_FINISH call ends the stream; EXPECT_EQ records a failure
// without stopping the test.
std::string gzip(std::string_view data) {
    z_stream z{};
    EXPECT_EQ(Z_OK,
              deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY));
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    // zlib's input pointer is not const; deflate only reads through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
    // Trims the bound down to the bytes deflate actually wrote.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One step, with no pause, that sends `raw` as it stands.
Script send(std::string raw) {
    return Script{.steps = {Step{.bytes = std::move(raw)}}};
}

int closed_port() {
    // Bind a port and let it go: nothing listens there afterwards.
    const int fd = portable::tcp_socket();
    // With sin_port zero, bind lets the kernel pick a free port; getsockname reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string closed_url() {
    return "http://127.0.0.1:" + std::to_string(closed_port()) + "/mcp";
}

// A JSON-RPC success reply carrying the request's id.
Json McpApp::answer(const Json& id, Json result) {
    Json out = Json::object();
    out["result"] = std::move(result);
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    return out;
}

// A progress notification: it has no id, and its token is always 2.
Json McpApp::progress(int done, int total, std::string_view note) {
    return Json{
        {"jsonrpc", "2.0"},
        {"method", "notifications/progress"},
        {"params",
         Json{{"progressToken", 2}, {"progress", done}, {"total", total}, {"message", note}}}};
}

// One text content block; structuredContent only when not null, and isError only when set.
Json McpApp::tool_result(std::string_view text, Json structured, bool is_error) {
    Json result = Json::object();
    result["content"] = Json::array({Json{{"type", "text"}, {"text", text}}});
    if (!structured.is_null()) {
        result["structuredContent"] = std::move(structured);
    }
    if (is_error) {
        result["isError"] = true;
    }
    return result;
}

Handler McpApp::handler() const {
    // Captures a copy of the app, so the handler outlives it and does not see later changes to it.
    return [app = *this](const Request& request) -> Script {
        if (request.request_line.starts_with("DELETE ")) {
            // The session ends, as an MCP server ends it.
            return send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        if (request.request_line.starts_with("GET ")) {
            return send("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: "
                        "close\r\n\r\n");
        }
        const Json message = request.json();
        const std::string method = request.method();
        // Notifications get 202 with no body. A body with no string method yields "" and falls to
        // the error branch below.
        if (method.starts_with("notifications/")) {
            return send("HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        Json result = Json::object();
        if (method == "initialize") {
            result["protocolVersion"] = "2025-03-26";
            result["capabilities"] = Json{{"tools", Json::object()}};
            result["serverInfo"] = Json{{"name", "fake"}, {"version", "1"}};
        } else if (method == "tools/list") {
            Json listed = Json::array();
            for (const auto& name : app.tools) {
                listed.push_back(Json{{"name", name}});
            }
            result["tools"] = std::move(listed);
        } else if (method == "tools/call") {
            const std::string tool = message["params"].value("name", "");
            const Json arguments = message["params"].value("arguments", Json());
            // on_call decides the result; the default is success with a path, e.g. tool
            // "list_gallery" gives "/out/list_gallery.bin".
            result = app.on_call ? app.on_call(tool, arguments)
                                 : tool_result("ok", Json{{"path", "/out/" + tool + ".bin"}});
        } else {
            // An unknown method gets JSON-RPC error -32601, over HTTP 200, and without the session
            // header.
            Json error = Json::object();
            error["jsonrpc"] = "2.0";
            error["id"] = message.value("id", Json());
            error["error"] = Json{{"code", -32601}, {"message", "Method not found"}};
            return send(http_reply(200, "application/json", to_text(error)));
        }
        // The id is echoed from the request, or null when it is absent.
        const Json reply = answer(message.value("id", Json()), std::move(result));
        std::vector<std::string> extra;
        // Every successful reply carries the session header when a session is set.
        if (!app.session.empty()) {
            extra.push_back("mcp-session-id: " + app.session);
        }
        // The reply goes as one SSE event; stream_end picks how its end is marked: a terminating
        // chunk, the connection closing, or Content-Length.
        if (app.event_stream) {
            const std::string events = sse_body({reply});
            switch (app.stream_end) {
            case StreamEnd::chunked:
                return send(chunked_reply(200, "text/event-stream", events, extra));
            case StreamEnd::close: {
                // With neither Content-Length nor Transfer-Encoding, the body ends only when the
                // connection closes.
                std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
                for (const auto& line : extra) {
                    out += line + "\r\n";
                }
                return send(out + "\r\n" + events);
            }
            case StreamEnd::length:
                return send(http_reply(200, "text/event-stream", events, extra));
            }
        }
        return send(http_reply(200, "application/json", to_text(reply), extra));
    };
}

// Copies any old value into m_saved before setenv, which may invalidate the pointer getenv
// returned; a nullopt `value` unsets the name.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) {
        m_saved = old;
    }
    if (value) {
        ::setenv(m_name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

// Restores the exact prior state: the old value, or the variable's absence.
ScopedEnv::~ScopedEnv() {
    if (m_saved) {
        ::setenv(m_name.c_str(), m_saved->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}
