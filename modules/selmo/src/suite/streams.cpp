/*
 * Streams keeps one talk's transfers in two lists: start queues a Stream in m_waiting, and step
 * hands each queued one to the Multi, then gives up those the Multi reports ended, matched by
 * libcurl handle, with their codes. count and empty see both lists, but find sees only handed-over
 * ones. keep_only(nullopt), used by the destructor, drops every transfer.
 */
#include "suite/streams.hpp"

#include <algorithm>

namespace selmo::suite {

bool dropped(CURLcode code) {
    return code == CURLE_OK || code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
           code == CURLE_GOT_NOTHING;
}

void Streams::start(Role role, HttpRequest request, std::optional<std::string> resumed_from,
                    const OnEvent& on_event, std::function<void(const std::string&)> on_session) {
    auto stream = std::make_unique<Stream>(
        Stream{role, nullptr, std::move(resumed_from), Clock::now(), false});
    // The Stream stays at this heap address while its unique_ptr moves between lists, so the
    // callback can hand back *self.
    Stream* const self = stream.get();
    TransferEars ears{.on_session = std::move(on_session), .on_event = nullptr};
    if (role != Role::respond) {
        // A respond transfer gets no on_event, so its reply is read whole.
        ears.on_event = [self, on_event](Event event) { on_event(*self, std::move(event)); };
    }
    stream->transfer = std::make_unique<Transfer>(std::move(request), std::move(ears));
    m_waiting.push_back(std::move(stream));
}

std::vector<std::pair<std::unique_ptr<Stream>, CURLcode>> Streams::step() {
    std::vector<std::pair<std::unique_ptr<Stream>, CURLcode>> ended;
    for (auto& stream : m_waiting) {
        if (m_multi.add(*stream->transfer)) {
            m_streams.push_back(std::move(stream));
        } else {
            ended.emplace_back(std::move(stream), CURLE_FAILED_INIT);
        }
    }
    // The loop above leaves only moved-from null pointers behind.
    m_waiting.clear();
    for (const auto& [handle, code] : m_multi.step()) {
        CURL* const done = handle;
        const auto found = std::ranges::find_if(
            m_streams, [done](const auto& stream) { return stream->transfer->handle() == done; });
        // A handle that matches no stream here is skipped.
        if (found != m_streams.end()) {
            ended.emplace_back(std::move(*found), code);
            m_streams.erase(found);
        }
    }
    return ended;
}

std::size_t Streams::count(Role role) const {
    const auto of_role = [role](const auto& stream) { return stream->role == role; };
    return static_cast<std::size_t>(std::ranges::count_if(m_streams, of_role) +
                                    std::ranges::count_if(m_waiting, of_role));
}

const Stream* Streams::find(Role role) const {
    const auto found = std::ranges::find_if(
        m_streams, [role](const auto& stream) { return stream->role == role; });
    return found != m_streams.end() ? found->get() : nullptr;
}

void Streams::keep_only(std::optional<Role> kept) {
    const auto gone = [kept](const auto& stream) { return stream->role != kept; };
    // Waiting transfers were never added to the Multi, so erasing them is enough.
    std::erase_if(m_waiting, gone);
    std::erase_if(m_streams, [&](const std::unique_ptr<Stream>& stream) {
        if (!gone(stream)) {
            return false;
        }
        // Removed from the Multi before erase destroys the Transfer and its handle.
        m_multi.remove(*stream->transfer);
        return true;
    });
}

} // namespace selmo::suite
