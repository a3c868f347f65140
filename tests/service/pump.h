// Pumping the calling thread's message queue in end-to-end tests.
#pragma once

#include <chrono>
#include <functional>

#include "platform/thread/message_loop.h"

namespace vektest {

// Pumps until `done` holds. The limit is a safety net for a transfer that never ends (the test
// then fails instead of hanging), not a timing: false when it was reached.
inline bool PumpUntil(plat::MessageLoop& loop, const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop.WaitForWork(50);
    loop.PumpPending();
  }
  return true;
}

}  // namespace vektest
