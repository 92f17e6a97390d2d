#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "suite/http.hpp"
#include "suite/multi.hpp"
#include "suite/transfer.hpp"

namespace selmo::suite {

// What a transfer of a request's talk is for.
enum class Role {
    call,    // the POST of the request
    resume,  // a GET that resumes the request's dropped stream
    listen,  // the standalone stream
    respond, // a response to a request of the application's
};

// True when a stream that libcurl ended with `code` dropped: it ended, or its connection broke.
// One cut short by its deadline or the size limit did not.
bool dropped(CURLcode code);

// One transfer of a talk, and what it is for.
struct Stream {
    Role role;
    std::unique_ptr<Transfer> transfer;
    // The Last-Event-ID it went out with.
    std::optional<std::string> resumed_from;
    // When it was started.
    Clock::time_point started;
    // It brought something new: an event id its line had not seen.
    bool fresh = false;
};

// The transfers of one talk, under way at once.
class Streams {
  public:
    using OnEvent = std::function<void(Stream& stream, Event event)>;

    Streams() = default;
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;
    ~Streams() { keep_only(std::nullopt); }

    // Starts `request` for `role`, its event stream heard by `on_event` (an answer's reply is
    // not heard) and the session id its reply gives told to `on_session`, when given. libcurl
    // takes no transfer from inside its callbacks, where the application's requests are heard:
    // each is handed over at the next step.
    void start(Role role, HttpRequest request, std::optional<std::string> resumed_from,
               const OnEvent& on_event,
               std::function<void(const std::string&)> on_session = nullptr);

    // True while a started transfer waits to be handed to libcurl at the next step.
    bool has_waiting() const { return !m_waiting.empty(); }

    // Moves every transfer on as far as it can go now, and gives those that ended (one libcurl
    // would not take ends with CURLE_FAILED_INIT), let go, with their outcomes.
    std::vector<std::pair<std::unique_ptr<Stream>, CURLcode>> step();

    // Waits until a transfer can move, an interrupt comes, or `longest` has passed.
    void wait(std::chrono::milliseconds longest) { m_multi.wait(longest); }

    // How many transfers for `role` are under way.
    std::size_t count(Role role) const;

    // The transfer for `role` under way, if there is one.
    const Stream* find(Role role) const;

    // Lets go of every transfer but those for `kept`.
    void keep_only(std::optional<Role> kept);

    bool empty() const { return m_streams.empty() && m_waiting.empty(); }

  private:
    Multi m_multi;
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::vector<std::unique_ptr<Stream>> m_waiting;
};

} // namespace selmo::suite
