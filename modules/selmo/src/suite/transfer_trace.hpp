#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "suite/event_stream.hpp"

namespace selmo::suite {

// The trace of one transfer (see base/trace.hpp), kept only while tracing: each head as libcurl
// sent and read it, line by line; the body that went out; what libcurl says of the connection;
// and the reply's body as the client reads it, each event of a stream as it ends, a whole body
// once read. A body or an event's data past k_traced_body bytes is cut, with its size. Without
// a trace every call here returns at once.
class TransferTrace {
  public:
    TransferTrace() = default;
    TransferTrace(const TransferTrace&) = delete;
    TransferTrace& operator=(const TransferTrace&) = delete;

    // While tracing: traces the transfer on `handle`, whose request carries a body of
    // `body_size` bytes, under the next exchange number. It must outlive the handle.
    void start(CURL* handle, std::size_t body_size);

    // `on_event`, which, while this transfer is traced, first shows each event it is handed.
    std::function<void(Event)> heard(std::function<void(Event)> on_event);

    // Shows the reply's whole body, as the client reads it (a body of no bytes is not shown).
    void body(std::string_view body) const;

  private:
    static int on_debug(CURL* handle, curl_infotype type, char* data, std::size_t size, void* user);
    void sent(std::string_view piece);
    void show_sent();
    void event(const Event& event) const;

    // 0 while not traced.
    unsigned m_exchange = 0;
    std::size_t m_body_size = 0;
    // The start of the body going out, how many of its bytes went out so far, and whether it
    // was shown.
    std::string m_sent;
    std::size_t m_sent_count = 0;
    bool m_shown = false;
};

} // namespace selmo::suite
