#include "substrate/tick_timer.hpp"

#include <windows.h>
// Needs the types of windows.h.
#include <timeapi.h>

// After windows.h, whose types it uses.
#include <timeapi.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace quorv::substrate {

TickTimer::TickTimer() {
  timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS));
  high_resolution_ = timer_.valid();
  if (high_resolution_) return;
  // Systems before Windows 10 1803 refuse the flag: an ordinary timer with the
  // system timer period lowered to 1 ms for the life of the loop.
  raised_period_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
}

TickTimer::~TickTimer() {
  if (raised_period_) timeEndPeriod(1);
}

void TickTimer::sleep_for(std::chrono::nanoseconds duration) {
  const auto start = std::chrono::steady_clock::now();
  wait(compensation_.request_for(duration));
  compensation_.observe(duration, std::chrono::steady_clock::now() - start);
}

bool TickTimer::stop_signalled() {
  if (!stop_seen_ && !watched_ && stop_event_ != nullptr)
    stop_seen_ = WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0;
  watched_ = false;
  return stop_seen_;
}

void TickTimer::wait(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  // Due times are in 100 ns units; negative means relative. Rounded up.
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>((duration.count() + 99) / 100);
  if (timer_ && SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) {
    if (stop_event_ != nullptr && !stop_seen_) {
      const HANDLE both[] = {timer_.get(), stop_event_};
      const DWORD woke = WaitForMultipleObjects(2, both, FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0) {
        watched_ = true;
        return;
      }
      // The event stays set: the rest of the pacing waits on the timer alone.
      if (woke == WAIT_OBJECT_0 + 1) stop_seen_ = true;
    }
    if (WaitForSingleObject(timer_.get(), INFINITE) == WAIT_OBJECT_0) return;
  }
  Sleep(static_cast<DWORD>((duration.count() + 999'999) / 1'000'000));
}

}  // namespace quorv::substrate
