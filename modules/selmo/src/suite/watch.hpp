#pragma once

#include "base/json.hpp"

namespace selmo::suite {

// Watches a call while it runs, for a person at a terminal. It is told of every message the
// call's stream carries as it arrives, and of time passing while the call waits (at least every
// tenth of a second).
class CallWatch {
  public:
    virtual ~CallWatch() = default;
    virtual void on_message(const Json& message) = 0;
    virtual void on_tick() = 0;
};

} // namespace selmo::suite
