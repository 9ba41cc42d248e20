#pragma once
// The one wake-up of the pipe's waiting instances: they wait for a client
// without a time-out, and this alarm rings when the channel's held-back counts
// fall due. A ring wakes one waiting instance, or is kept for the next one to
// wait when all are busy; nothing held back, nothing rings.
#include <chrono>
#include <optional>

#include "sys/handle.hpp"

namespace quorv::guard {

class HeldBackAlarm {
 public:
  using Clock = std::chrono::steady_clock;

  HeldBackAlarm();

  // Rings at `due` (at once when it has passed); none silences it. A ring
  // already given stays until a wait takes it.
  void set(std::optional<Clock::time_point> due, Clock::time_point now);

  // What a waiting instance waits on beside its client; null when the system
  // gave no timer.
  [[nodiscard]] void* handle() const { return timer_.get(); }

 private:
  sys::Handle timer_;
};

}  // namespace quorv::guard
