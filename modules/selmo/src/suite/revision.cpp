/*
 * Builds what a request carries in each revision: its headers, its JSON text with "_meta", the
 * name of the revision, and tests of error and result objects that say the revision was refused or
 * that input is needed. In 2025-03-26 no revision headers are added.
 */
#include "suite/revision.hpp"

#include <cstdint>
#include <utility>

#include "suite/client_info.hpp"

namespace selmo::suite {

std::string_view name_of(Revision revision) {
    // Any value other than mcp_2026_07_28 is named "2025-03-26".
    return revision == Revision::mcp_2026_07_28 ? "2026-07-28" : "2025-03-26";
}

bool refuses_revision(const Json& error, std::string_view method) {
    if (!error.is_object()) {
        return false;
    }
    const auto code = error.find("code");
    // A code that is missing or is not an integer never counts as a refusal.
    if (code == error.end() || !code->is_number_integer()) {
        return false;
    }
    const std::int64_t value = code->get<std::int64_t>();
    // -32601 counts only for "initialize"; for any other method it stays an ordinary error.
    return value == -32020 || value == -32021 || value == -32022 ||
           (value == -32601 && method == "initialize");
}

std::vector<std::pair<std::string, std::string>>
revision_headers(Revision revision, std::string_view method, const Json& params) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (revision == Revision::mcp_2025_03_26) {
        return headers;
    }
    headers.emplace_back("MCP-Protocol-Version", name_of(revision));
    headers.emplace_back("Mcp-Method", method);
    if (method == "tools/call") {
        // Mcp-Name is added only when "name" is a string; without it a tool call carries just the
        // first two headers.
        if (const auto name = params.find("name"); name != params.end() && name->is_string()) {
            headers.emplace_back("Mcp-Name", name->get<std::string>());
        }
    }
    return headers;
}

std::string request_text(Revision revision, std::int64_t id, std::string_view method, Json& params,
                         bool progress) {
    Json meta = Json::object();
    if (progress) {
        // The progress token is the request id itself, which ties the notifications to it.
        meta["progressToken"] = id;
    }
    if (revision == Revision::mcp_2026_07_28) {
        meta["io.modelcontextprotocol/protocolVersion"] = name_of(revision);
        meta["io.modelcontextprotocol/clientInfo"] = client_info();
        meta["io.modelcontextprotocol/clientCapabilities"] = Json::object();
    }
    // In 2025-03-26 without progress, `params` is left without a "_meta".
    if (!meta.empty()) {
        params["_meta"] = std::move(meta);
    }
    Json envelope = Json::object();
    envelope["jsonrpc"] = "2.0";
    envelope["id"] = id;
    envelope["method"] = method;
    envelope["params"] = std::move(params);
    std::string text = base::to_text(envelope);
    // `params` is moved back out, so the caller keeps its object, now holding any "_meta" added
    // here.
    params = std::move(envelope["params"]);
    return text;
}

bool asks_for_input(const Json& result) {
    if (!result.is_object()) {
        return false;
    }
    const auto type = result.find("resultType");
    return type != result.end() && type->is_string() &&
           type->get_ref<const std::string&>() == "input_required";
}

} // namespace selmo::suite
