// The handshake and the call through the built binary, however the application's bytes come:
// whole, in pieces, or with the end of each reply late, as proxies pass replies on. The session id
// a reply's head gives holds from the head on, whatever becomes of the transfer after the answer,
// so every later request carries it, and the run writes and sends the same bytes every way.

#include "selmo_names.hpp"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "call_life_fixture.hpp"
#include "fake_suite.hpp"
#include "run_binary.hpp"

using namespace call_life;

namespace {

// What a run sent, request by request (the standalone stream's GETs aside): its line, its session
// header and its body.
std::vector<std::string> sent_by_run(const FakeSuite& fake) {
    std::vector<std::string> out;
    for (const auto& request : fake.requests()) {
        if (!is_standalone(request)) {
            out.push_back(request.request_line + " | " + request.header("mcp-session-id") + " | " +
                          request.body);
        }
    }
    return out;
}

} // namespace

TEST(CallDelivery, TheSessionIdGoesWithEveryRequestAfterTheHandshake) {
    // The application answers initialize and tools/call alike: as JSON, or as the one event of a
    // stream that ends by its chunked terminator, by the close, or by its length. Delivered late,
    // the stream's end comes 120 ms after the answer's event.
    using End = McpApp::StreamEnd;
    const struct {
        const char* name;
        McpApp app;
    } k_cases[] = {
        {"JSON", McpApp{.tools = {"generate_image_file"}}},
        {"event streams, chunked", McpApp{.tools = {"generate_image_file"},
                                          .event_stream = true,
                                          .stream_end = End::chunked}},
        {"event streams ended by the close",
         McpApp{.tools = {"generate_image_file"}, .event_stream = true, .stream_end = End::close}},
        {"event streams of a declared length",
         McpApp{.tools = {"generate_image_file"}, .event_stream = true, .stream_end = End::length}},
    };
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> sent;
    under_each_delivery(k_cases, [&](const auto& c, Delivery delivery) {
        FakeSuite studio(c.app.handler(), delivery);
        expect_image_made(run_selmo({"image", "x", "--timeout", "60"}, studio_at(studio)));
        EXPECT_EQ((std::vector<std::string>{"initialize", "notifications/initialized", "tools/call",
                                            "DELETE"}),
                  kinds(studio));
        const auto requests = studio.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ("", requests[0].header("mcp-session-id"));
        for (std::size_t i = 1; i < requests.size(); ++i) {
            EXPECT_EQ("sess-1", requests[i].header("mcp-session-id"))
                << requests[i].request_line << " " << requests[i].body;
        }
        std::lock_guard lock(mutex);
        sent[std::string(c.name) + ", " + std::string(delivery_name(delivery))] =
            sent_by_run(studio);
    });
    // Byte for byte what the JSON run delivered whole sent, every other way.
    const auto& reference = sent["JSON, whole"];
    EXPECT_EQ(4u, reference.size());
    for (const auto& [name, requests] : sent) {
        EXPECT_EQ(reference, requests) << name;
    }
}
