#include <functional>
#include <set>

#include "suite/client.hpp"

namespace {

// A listing that keeps handing out cursors is cut off here.
constexpr int k_max_pages = 50;

// Takes the text out of `result`: a single text part, the common case, is moved, not copied.
std::string joined_text(Json& result) {
    std::string text;
    const auto content = result.find("content");
    if (content == result.end() || !content->is_array()) {
        return text;
    }
    std::vector<std::string*> parts;
    for (auto& item : *content) {
        if (!item.is_object()) {
            continue;
        }
        const auto part = item.find("text");
        if (part != item.end() && part->is_string()) {
            parts.push_back(&part->get_ref<std::string&>());
        }
    }
    if (parts.size() == 1) {
        return std::move(*parts.front());
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += *parts[i];
    }
    return text;
}

} // namespace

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
    RawJson structured;
    auto result = request("tools/call", std::move(params), watch, std::nullopt, &structured);
    if (!result) {
        return std::unexpected(result.error());
    }
    if (!result->is_object()) {
        return Outcome{.text = "", .structured = RawJson()};
    }
    std::string text = joined_text(*result);
    const auto flag = result->find("isError");
    if (flag != result->end() && flag->is_boolean() && flag->get<bool>()) {
        return std::unexpected(text.empty() ? std::string(tool) + " failed" : text);
    }
    return Outcome{.text = std::move(text), .structured = std::move(structured)};
}

std::expected<std::vector<std::string>, std::string>
Client::tool_names(std::optional<std::chrono::steady_clock::time_point> deadline,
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
        if (const auto tools = result->find("tools"); tools != result->end() && tools->is_array()) {
            for (const auto& tool : *tools) {
                if (!tool.is_object()) {
                    continue;
                }
                const auto name = tool.find("name");
                if (name == tool.end() || !name->is_string()) {
                    continue;
                }
                const auto& text = name->get_ref<const std::string&>();
                if (!only || (text == *only && names.empty())) {
                    names.push_back(text);
                }
            }
        }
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
