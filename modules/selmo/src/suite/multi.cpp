/*
 * Wraps a libcurl multi handle that runs transfers and reports which ended, and uses it to make
 * one request start to finish. Multi records the easy handles it added, so step, remove and the
 * destructor detach only those; step detaches ended transfers before handing them back. perform
 * checks the request, adds its single Transfer, then repeats step, an interrupt check and a poll
 * bounded by the deadline until the transfer ends, when Transfer::finish judges it.
 */
#include "suite/multi.hpp"

#include <algorithm>
#include <climits>

#include "base/interrupt.hpp"

namespace selmo::suite {

// When curl_multi_init returns null, every add fails, which is how perform notices it.
Multi::Multi() : m_multi(curl_multi_init()) {}

Multi::~Multi() {
    // Handles are only detached, never cleaned up: the easy handles are not Multi's to free.
    for (CURL* h : m_added) {
        curl_multi_remove_handle(m_multi, h);
    }
    if (m_multi != nullptr) {
        curl_multi_cleanup(m_multi);
    }
}

bool Multi::add(Transfer& transfer) {
    CURL* h = transfer.handle();
    if (m_multi == nullptr || h == nullptr || curl_multi_add_handle(m_multi, h) != CURLM_OK) {
        return false;
    }
    m_added.push_back(h);
    return true;
}

void Multi::remove(Transfer& transfer) {
    CURL* h = transfer.handle();
    if (const auto found = std::ranges::find(m_added, h); found != m_added.end()) {
        curl_multi_remove_handle(m_multi, h);
        m_added.erase(found);
    }
}

std::vector<std::pair<CURL*, CURLcode>> Multi::step() {
    std::vector<std::pair<CURL*, CURLcode>> ended;
    int running = 0;
    if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
        // The handle itself has failed: every transfer ends with it.
        for (CURL* h : m_added) {
            ended.emplace_back(h, CURLE_SEND_ERROR);
        }
    } else {
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                ended.emplace_back(message->easy_handle, message->data.result);
            }
        }
    }
    // Detached here so that neither a later step nor the destructor removes them a second time.
    for (const auto& [h, code] : ended) {
        if (const auto found = std::ranges::find(m_added, h); found != m_added.end()) {
            curl_multi_remove_handle(m_multi, h);
            m_added.erase(found);
        }
    }
    return ended;
}

void Multi::wait(std::chrono::milliseconds longest) {
    // The interrupt descriptor, when there is one (fd >= 0), wakes the poll early.
    curl_waitfd wake{.fd = base::interrupt_fd(), .events = CURL_WAIT_POLLIN, .revents = 0};
    // curl_multi_poll takes an int: a past deadline, say -5 ms, becomes 0, a return at once.
    const auto ms = static_cast<int>(std::clamp<std::int64_t>(longest.count(), 0, INT_MAX));
    curl_multi_poll(m_multi, &wake, wake.fd >= 0 ? 1 : 0, ms, nullptr);
}

std::expected<Reply, Failure> perform(HttpRequest request, std::uint64_t timeout,
                                      std::function<void(const std::string&)> on_session) {
    if (auto refused = refusal(request, timeout)) {
        return std::unexpected(std::move(*refused));
    }
    Transfer transfer(std::move(request),
                      TransferEars{.on_session = std::move(on_session), .on_event = nullptr});
    Multi multi;
    if (!multi.add(transfer)) {
        return fail(Failure::Kind::unreachable,
                    transfer.request().url + ": " + curl_easy_strerror(CURLE_FAILED_INIT));
    }
    for (;;) {
        if (const auto ended = multi.step(); !ended.empty()) {
            // Only one transfer was added, so the first ended entry is it.
            return transfer.finish(ended.front().second, timeout);
        }
        if (base::interrupt_pending()) {
            return fail(Failure::Kind::interrupted, "cancelled");
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            transfer.request().deadline - Clock::now());
        // libcurl ends the transfer at its deadline; the wait only has to outlast it.
        multi.wait(std::max(left, std::chrono::milliseconds(1)));
    }
}

} // namespace selmo::suite
