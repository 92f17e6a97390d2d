/*
 * Prepares a timeline document before it is sent. plan_compose reads the document,
 * complete_timeline fills it in, and call_plan wraps it in a plan. complete_timeline removes a
 * top-level "aspect", lets a string aspect choose the width and height, and then adds fixed
 * defaults. Every addition goes through add_missing, so a member the document already has always
 * wins over both the aspect and the defaults.
 */
#include "frontend/document.hpp"
#include "verbs/members.hpp"
#include "verbs/verbs.hpp"

namespace selmo::verbs {

namespace {

struct FrameSize {
    int width;
    int height;
};

// Any aspect other than "16:9" or "1:1", an empty string included, gets 1080 by 1920, the same
// frame as the fixed defaults in complete_timeline.
FrameSize frame_for(const std::string& aspect) {
    if (aspect == "16:9") {
        return {1920, 1080};
    }
    if (aspect == "1:1") {
        return {1080, 1080};
    }
    return {1080, 1920};
}

// Removes `key`, moving the last member into its place so that the others keep theirs.
std::optional<Json> take_member(Json& object, const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    Json value = std::move(found.value());
    const auto last = std::prev(object.end());
    // The object is rebuilt rather than erased in place, so the last member lands where the key
    // was. For example, a, aspect, b, c becomes a, c, b. When the key is itself the last member,
    // it is simply left out. The value was moved out before the loop, so it survives the rebuild.
    Json rebuilt = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it == found) {
            if (found != last) {
                rebuilt[last.key()] = std::move(last.value());
            }
        } else if (it != last) {
            rebuilt[it.key()] = std::move(it.value());
        }
    }
    object = std::move(rebuilt);
    return value;
}

void add_missing(Json& object, const char* key, int value) {
    if (!object.contains(key)) {
        object[key] = value;
    }
}

} // namespace

void complete_timeline(Json& timeline) {
    if (!timeline.is_object()) {
        return;
    }
    // The aspect is removed even when it is not a string; only a string picks a size. For "16:9",
    // width 1920 and height 1080 are added here, so the 1080/1920 defaults below find both present
    // and change nothing. A document width already present stays even then.
    if (const auto aspect = take_member(timeline, "aspect"); aspect && aspect->is_string()) {
        const FrameSize size = frame_for(aspect->get<std::string>());
        add_missing(timeline, "width", size.width);
        add_missing(timeline, "height", size.height);
    }
    add_missing(timeline, "width", 1080);
    add_missing(timeline, "height", 1920);
    add_missing(timeline, "fps", 30);
    add_missing(timeline, "crf", 20);
}

std::expected<CallPlan, std::string> plan_compose(const Verb& verb, const cli::Options& options) {
    // A failure from read_document is passed on unchanged as the usage message. With no positional
    // argument, the reader gets an empty optional.
    auto timeline = read_document("timeline", positional(options, 0), options.output);
    if (!timeline) {
        return std::unexpected(timeline.error());
    }
    complete_timeline(*timeline);
    return call_plan(verb, std::move(*timeline), options);
}

} // namespace selmo::verbs
