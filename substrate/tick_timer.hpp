#pragma once
// The tick pacing sleep. A plain Sleep rounds up to the system's 15.6 ms timer
// period, which would halve a 60 Hz loop; a high-resolution waitable timer keeps
// the sleep within a fraction of a millisecond. The wait also watches the
// loop's stop event, so the loop needs no call of its own to look at it.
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

  // Returns after about `duration`, late wakes compensated on average. A stop
  // seen during the wait does not cut it short: the tick runs to its end.
  void sleep_for(std::chrono::nanoseconds duration);
  [[nodiscard]] bool high_resolution() const { return high_resolution_; }

  // The event the waits watch; the caller keeps it open.
  void watch_stop(void* event) { stop_event_ = event; }
  // Whether the stop event has been seen set. Looks at the event itself only
  // when no wait has watched it since the last call (a tick that overran
  // does not wait).
  bool stop_signalled();

 private:
  void wait(std::chrono::nanoseconds duration);

  sys::Handle timer_;
  void* stop_event_ = nullptr;
  bool stop_seen_ = false;
  bool watched_ = false;
  OversleepCompensation compensation_;
  bool high_resolution_ = false;
  bool raised_period_ = false;
};

}  // namespace quorv::substrate
