#include "verbs/members.hpp"

#include <cmath>

#include "cli/document.hpp"
#include "cli/live_line.hpp"
#include "cli/output.hpp"

void add_string(Json& object, std::string_view key, const Args& args, std::string_view option) {
    if (const auto value = option_value(args, option)) {
        object[std::string(key)] = *value;
    }
}

void add_integer(Json& object, std::string_view key, const Args& args, std::string_view option) {
    if (const auto value = option_value(args, option)) {
        if (const auto number = read_integer(*value)) {
            object[std::string(key)] = *number;
        }
    }
}

void add_float(Json& object, std::string_view key, const Args& args, std::string_view option) {
    if (const auto value = option_value(args, option)) {
        if (const auto number = read_float(*value)) {
            object[std::string(key)] = std::isfinite(*number) ? Json(*number) : Json(nullptr);
        }
    }
}

int call_and_show(bool json, Client& client, std::string_view tool, Json arguments) {
    std::optional<LiveLine> live;
    if (live_line_wanted(json)) {
        live.emplace(std::string(tool), client.suite.name);
    }
    auto outcome = client.call(tool, std::move(arguments), live ? &*live : nullptr);
    live.reset();
    if (!outcome) {
        fail(json, outcome.error());
        return 1;
    }
    emit(json, client.suite.name, tool, std::move(outcome->text), std::move(outcome->structured));
    return 0;
}

std::expected<void, std::string> add_storyboard(Json& object,
                                                std::optional<std::string_view> path) {
    const auto doc = read_doc(path);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    object["storyboard_json"] = to_text(*doc);
    return {};
}
