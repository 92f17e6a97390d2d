#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace selmo::suite {

// The revisions of MCP the client speaks. It offers 2025-03-26 in its handshake; an application
// that refuses that handshake is spoken to in 2026-07-28, which has no handshake and no session:
// every request names its revision, the client and what the client can do.
enum class Revision { mcp_2025_03_26, mcp_2026_07_28 };

// "2025-03-26" or "2026-07-28".
std::string_view name_of(Revision revision);

// True when `error`, the JSON-RPC error an application answered a request for `method` with,
// refuses the revision the request was made in: a missing or mismatched revision header
// (-32020), a capability the revision's request did not declare (-32021), an unsupported revision
// (-32022), or, for the handshake, no such method (-32601).
bool refuses_revision(const Json& error, std::string_view method);

// The headers a request for `method` with `params` carries in `revision`, in the order they go
// out: none in 2025-03-26; in 2026-07-28 MCP-Protocol-Version, Mcp-Method and, for a tool call,
// Mcp-Name with the tool's name.
std::vector<std::pair<std::string, std::string>>
revision_headers(Revision revision, std::string_view method, const Json& params);

// The text of request `id` for `method` with `params` (lent to it, not copied) in `revision`:
// with `progress`, its "_meta" asks for progress notifications tied to it by its id; in
// 2026-07-28 its "_meta" also names the revision, the client's name and version, and its
// capabilities (none).
std::string request_text(Revision revision, std::int64_t id, std::string_view method, Json& params,
                         bool progress);

// What a request fails with whose 2026-07-28 result asks for input before it can go on.
inline constexpr std::string_view k_asks_for_input =
    "the application asks for input (result type \"input_required\"), which this client does not "
    "give mid-call";

// True when a 2026-07-28 `result` asks the client for input before it can go on.
bool asks_for_input(const Json& result);

} // namespace selmo::suite
