#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "suite/exchange.hpp"
#include "suite/failure.hpp"
#include "suite/http.hpp"
#include "suite/transfer.hpp"

namespace selmo::suite {

// Transfers under way at once, on one libcurl multi handle. Nothing here decides what they are
// for: the caller adds them, moves them on, and waits between steps.
class Multi {
  public:
    Multi();
    Multi(const Multi&) = delete;
    Multi& operator=(const Multi&) = delete;
    ~Multi();

    // Takes `transfer` on; false when libcurl would not. It stays the caller's, and must outlive
    // its time here.
    bool add(Transfer& transfer);
    // Lets go of `transfer`, ended or not.
    void remove(Transfer& transfer);
    // Moves every transfer on as far as it can go now, and gives those libcurl has ended, with
    // their outcomes (they are let go).
    std::vector<std::pair<CURL*, CURLcode>> step();
    // Waits until a transfer can move, an interrupt comes, or `longest` has passed.
    void wait(std::chrono::milliseconds longest);

  private:
    CURLM* m_multi;
    std::vector<CURL*> m_added;
};

// Makes one request on its own and judges it (see judge_exchange), the reply read whole (an event
// stream too, up to its end); a good reply's session id goes to `on_session` as soon as its head
// is whole. Ends early with "cancelled" (interrupted) when an interrupt comes. `timeout` is how
// long the request's deadline gave it, in seconds.
std::expected<Reply, Failure> perform(HttpRequest request, std::uint64_t timeout,
                                      std::function<void(const std::string&)> on_session = nullptr);

} // namespace selmo::suite
