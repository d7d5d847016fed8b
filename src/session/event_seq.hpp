// The process-wide number of the session's events.
#pragma once

#include <atomic>
#include <cstdint>

namespace varnex::session {

// The next event number; 1 at every process start, raised past the logged
// numbers by each reading of the log, never lowered.
class EventSeqCounter {
 public:
  std::uint64_t take() { return next_.fetch_add(1); }
  void raise_past(std::uint64_t seq) {
    std::uint64_t wanted = seq + 1;
    if (wanted == 0) wanted = seq;  // the largest number stays as it is
    std::uint64_t current = next_.load();
    while (current < wanted && !next_.compare_exchange_weak(current, wanted)) {
    }
  }
  std::uint64_t peek() const { return next_.load(); }

 private:
  std::atomic<std::uint64_t> next_{1};
};

}  // namespace varnex::session
