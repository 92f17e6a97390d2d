#pragma once

#include <string_view>

#include "base/json.hpp"
#include "base/version.hpp"

namespace selmo::suite {

// The client's name and version, as it gives them to the applications.
inline constexpr std::string_view k_client_name = "brovik-selmo";
inline constexpr std::string_view k_client_version = base::k_version;

// {"name": ..., "version": ...}: the client as the handshake and every 2026-07-28 request name it.
inline Json client_info() {
    Json info = Json::object();
    info["name"] = k_client_name;
    info["version"] = k_client_version;
    return info;
}

} // namespace selmo::suite
