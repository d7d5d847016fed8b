// The one bound on a call's wall time a test may set: a call that can only
// hang when its fault is in. An honest call on the busiest machine takes
// seconds, so the bound sits minutes away from it; a test whose fault would
// make the call wait a while (a child that outlives its kill, a time-out not
// applied) gives that wait more than this bound, so the fault crosses it.
#pragma once

#include <chrono>
#include <thread>

namespace varnex::testing_support {

inline constexpr std::chrono::minutes kHangBound{2};

// What a fault makes the call wait: a sleeping child, a client time-out
// that must not be the one applied. Longer than kHangBound.
inline constexpr std::chrono::minutes kFaultWait{5};

// Polls `done` until it holds; false when it still does not at the bound,
// so a test waiting for another thread fails with its message instead of
// hanging until the test runner's time-out.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds bound = kHangBound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace varnex::testing_support
