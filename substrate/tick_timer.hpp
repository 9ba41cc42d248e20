#pragma once
// The tick pacing sleep. A plain Sleep rounds up to the system's 15.6 ms timer
// period, which would halve a 60 Hz loop; a high-resolution waitable timer keeps
// the sleep within a fraction of a millisecond.
#include <chrono>

#include "substrate/oversleep.hpp"
#include "sys/handle.hpp"

namespace quorv::substrate {

class TickTimer {
 public:
  TickTimer();
  ~TickTimer();
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  // Returns after about `duration`, late wakes compensated on average.
  void sleep_for(std::chrono::nanoseconds duration);
  [[nodiscard]] bool high_resolution() const { return high_resolution_; }

 private:
  void wait(std::chrono::nanoseconds duration);

  sys::Handle timer_;
  OversleepCompensation compensation_;
  bool high_resolution_ = false;
  bool raised_period_ = false;
};

}  // namespace quorv::substrate
