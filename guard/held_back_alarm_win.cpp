#include <windows.h>

#include <algorithm>
#include <chrono>

#include "guard/held_back_alarm.hpp"

namespace quorv::guard {

// A synchronization timer: each ring releases a single wait.
HeldBackAlarm::HeldBackAlarm() : timer_(CreateWaitableTimerW(nullptr, FALSE, nullptr)) {}

void HeldBackAlarm::set(std::optional<Clock::time_point> due, Clock::time_point now) {
  if (!timer_) return;
  if (!due) {
    CancelWaitableTimer(timer_.get());
    return;
  }
  // Rounded up to the timer's 100 ns steps so it never rings before the counts
  // are due; negative means relative to now.
  const auto ahead = std::chrono::ceil<std::chrono::duration<LONGLONG, std::ratio<1, 10'000'000>>>(*due - now);
  LARGE_INTEGER relative;
  relative.QuadPart = -std::max<LONGLONG>(ahead.count(), 1);
  SetWaitableTimer(timer_.get(), &relative, 0, nullptr, nullptr, FALSE);
}

}  // namespace quorv::guard
