#pragma once

// Shared pieces of the transport tests: a suite at a given URL, a message of a given size, a
// reply head to send by hand, and a stopwatch.

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "suite/endpoints.hpp"

namespace transport {

using Clock = std::chrono::steady_clock;

inline Suite suite_at(std::string url) {
    Suite suite = editor();
    suite.url = std::move(url);
    return suite;
}

inline Json message_with_pad(std::size_t pad) {
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = 7;
    message["method"] = "tools/call";
    message["params"] = Json{{"name", "x"}, {"arguments", Json{{"pad", std::string(pad, 'p')}}}};
    return message;
}

// The reply head alone; the caller adds the body (or less of it than announced).
inline std::string head(int status, std::size_t length,
                        const std::vector<std::string>& extra = {}) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const auto& line : extra) {
        out += line + "\r\n";
    }
    return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline const std::string k_answer = R"({"jsonrpc":"2.0","id":1,"result":{"ok":true}})";

} // namespace transport
