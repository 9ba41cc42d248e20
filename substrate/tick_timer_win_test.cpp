#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "substrate/tick_timer.hpp"
#include "sys/handle.hpp"

namespace quorv::substrate {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct StopEvent {
  sys::Handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

TEST(TickTimer, APacingWaitSeesTheStopYetRunsToItsEnd) {
  StopEvent stop;
  TickTimer timer;
  timer.watch_stop(stop.event.get());
  timer.sleep_for(5ms);
  EXPECT_FALSE(timer.stop_signalled());

  // Set before the wait, so that the wait is sure to see it however busy the machine.
  SetEvent(stop.event.get());
  const auto start = Clock::now();
  timer.sleep_for(200ms);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 180ms) << "the stop must not cut the tick's pacing short";
  EXPECT_TRUE(timer.stop_signalled());
  EXPECT_TRUE(timer.stop_signalled()) << "once seen, the stop stays seen";

  // Later waits keep their length with the event left set.
  const auto again = Clock::now();
  timer.sleep_for(30ms);
  EXPECT_GE(Clock::now() - again, 25ms);
}

TEST(TickTimer, WithoutAWaitTheStopIsLookedAtDirectly) {
  // A tick that overran did not wait: the loop must still see the stop.
  StopEvent stop;
  TickTimer timer;
  timer.watch_stop(stop.event.get());
  EXPECT_FALSE(timer.stop_signalled());
  SetEvent(stop.event.get());
  EXPECT_TRUE(timer.stop_signalled());
}

}  // namespace
}  // namespace quorv::substrate
