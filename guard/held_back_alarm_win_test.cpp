#include <windows.h>
// (windows.h first)
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "guard/held_back_alarm.hpp"
#include "sys/handle.hpp"
#include "tests/support/wait.hpp"

namespace quorv::guard {
namespace {

using Clock = HeldBackAlarm::Clock;
using namespace std::chrono_literals;

TEST(HeldBackAlarm, ARingGivenWhileNoInstanceWaitsIsKeptForTheNextWaitOnly) {
  HeldBackAlarm alarm;
  ASSERT_NE(alarm.handle(), nullptr);
  const auto now = Clock::now();
  alarm.set(now - 1s, now);
  EXPECT_EQ(WaitForSingleObject(alarm.handle(), INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(alarm.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "taken by that wait";
}

// Waiting instances wake for the alarm alone: each ring must wake exactly one
// of them, not all eight, and not one again and again.
TEST(HeldBackAlarm, EachRingWakesOneOfTheWaitingInstances) {
  HeldBackAlarm alarm;
  ASSERT_NE(alarm.handle(), nullptr);
  sys::Handle leave(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> wakes{0};
  std::vector<std::thread> instances;
  for (int i = 0; i < 4; ++i)
    instances.emplace_back([&] {
      const HANDLE waits[] = {leave.get(), alarm.handle()};
      while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) ++wakes;
    });

  const auto now = Clock::now();
  const auto due = now + 50ms;
  alarm.set(due, now);
  testing::wait_until(
      "the first ring", [&] { return wakes.load() >= 1; }, 5ms);
  // Not before the counts are due (the timer's steps are coarser than the clock's).
  EXPECT_GE(Clock::now(), due - 16ms);
  alarm.set(Clock::now(), Clock::now());
  testing::wait_until(
      "the second ring", [&] { return wakes.load() >= 2; }, 5ms);

  SetEvent(leave.get());
  for (auto& instance : instances) instance.join();
  EXPECT_EQ(wakes.load(), 2);
}

}  // namespace
}  // namespace quorv::guard
