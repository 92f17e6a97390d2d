#include "cli/output.hpp"
#include "suite/routing.hpp"
#include "verbs/verbs.hpp"

namespace {

// The report answers quickly when an application is down, whatever --timeout says.
constexpr std::uint64_t k_status_timeout = 3;

struct Finding {
    Client client;
    bool up = false;
    std::vector<std::string> tools;
};

Finding ask(Suite suite) {
    Finding found{.client = client_for(std::move(suite), k_status_timeout), .up = false, .tools = {}};
    if (auto tools = found.client.tool_names()) {
        found.up = true;
        found.tools = std::move(*tools);
    }
    return found;
}

bool offers(const Finding& finding, std::string_view tool) {
    return std::ranges::find(finding.tools, tool) != finding.tools.end();
}

// What the render engine says of itself: the editor is asked first; null when nobody offers
// the check or it fails.
Json engine_of(Finding& studio_side, Finding& editor_side) {
    Finding* asked = offers(editor_side, "check_ffmpeg")   ? &editor_side
                     : offers(studio_side, "check_ffmpeg") ? &studio_side
                                                           : nullptr;
    if (asked == nullptr) {
        return nullptr;
    }
    auto outcome = asked->client.call("check_ffmpeg", Json::object());
    if (!outcome) {
        return nullptr;
    }
    return outcome->structured.is_null() ? Json(outcome->text) : std::move(outcome->structured);
}

Json suite_object(const Finding& finding) {
    Json out = Json::object();
    out["up"] = finding.up;
    out["endpoint"] = finding.client.suite.url;
    out["app"] = finding.client.suite.app;
    out["tools"] = finding.tools;
    return out;
}

std::string state_of(const Finding& finding) {
    return finding.up ? "UP" : "down \u2014 " + finding.client.suite.hint;
}

} // namespace

int cmd_status(const Args& args) {
    const bool json = has_flag(args, "--json");
    Finding studio_side = ask(studio());
    Finding editor_side = ask(editor());
    const Json engine = engine_of(studio_side, editor_side);

    Json routing = Json::object();
    for (const auto& row : ROUTED_TOOLS) {
        routing[std::string(row.verb)] =
            routes_to(row.tool, row.home, studio_side.tools, editor_side.tools);
    }

    if (json) {
        Json report = Json::object();
        report["studio"] = suite_object(studio_side);
        report["editor"] = suite_object(editor_side);
        report["editor"]["engine"] = engine;
        report["routing"] = std::move(routing);
        write_stdout(to_text(report) + "\n");
    } else {
        std::string routes;
        for (const auto& [verb, where] : routing.items()) {
            routes += (routes.empty() ? "" : ", ") + verb + " \u2192 " + where.get<std::string>();
        }
        write_stdout("studio (generation, " + studio_side.client.suite.url +
                     "): " + state_of(studio_side) + "\n" + "editor (editing,    " +
                     editor_side.client.suite.url + "): " + state_of(editor_side) +
                     (engine.is_null() ? "" : "  engine: " + to_text(engine)) + "\n" +
                     "routing: " + routes + "\n");
    }
    return studio_side.up || editor_side.up ? 0 : 1;
}
