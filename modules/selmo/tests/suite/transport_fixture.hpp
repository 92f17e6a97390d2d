#pragma once

// Shared pieces of the transport tests: a suite at a given URL, a message of a given size, a
// reply head to send by hand, and a stopwatch.

#include "selmo_names.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "suite/endpoints.hpp"
#include "timing.hpp"

namespace transport {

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

inline const std::string k_answer = R"({"jsonrpc":"2.0","id":1,"result":{"ok":true}})";

} // namespace transport
