/*
 * Turns parts of a JSON-RPC answer into plain values: the text of an error, the joined text of a
 * tool result, and the tool names of one listing page. Each function skips entries with the wrong
 * type instead of failing.
 */
#include "suite/results.hpp"

#include <cstdint>

namespace selmo::suite {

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
                // An unsigned code above INT64_MAX, such as 2^63, is shown as 0.
                // {"message":"boom","code":-32000} gives "boom (-32000)".
                code = value <= INT64_MAX ? static_cast<std::int64_t>(value) : 0;
            } else if (c->is_number_integer()) {
                code = c->get<std::int64_t>();
            }
        }
    }
    return text + " (" + std::to_string(code) + ")";
}

std::string joined_text(Json& result) {
    std::string text;
    const auto content = result.find("content");
    if (content == result.end() || !content->is_array()) {
        return text;
    }
    // Pointers into `result` are collected so that the strings are copied only when more than one
    // has to be joined.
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
        // This leaves the string inside `result` moved-from.
        return std::move(*parts.front());
    }
    // Parts "a" and "b" give "a\nb". No text parts at all gives "".
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += *parts[i];
    }
    return text;
}

void add_tool_names(const Json& result, std::optional<std::string_view> only,
                    std::vector<std::string>& names) {
    const auto tools = result.find("tools");
    if (tools == result.end() || !tools->is_array()) {
        return;
    }
    for (const auto& tool : *tools) {
        if (!tool.is_object()) {
            continue;
        }
        const auto name = tool.find("name");
        if (name == tool.end() || !name->is_string()) {
            continue;
        }
        const auto& text = name->get_ref<const std::string&>();
        // With `only`, a match is added only while `names` is still empty. Later pages and
        // duplicates add nothing once it has been found.
        if (!only || (text == *only && names.empty())) {
            names.push_back(text);
        }
    }
}

} // namespace selmo::suite
