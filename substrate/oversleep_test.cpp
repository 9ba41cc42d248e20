/*
 * Feeds the compensation made-up durations, so no real clock is involved: one test closes the loop
 * between request and observation, the other drives the bias to both of its bounds.
 */
#include "substrate/oversleep.hpp"

#include <gtest/gtest.h>

namespace quorv::substrate {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

// A timer that always wakes `lateness` after the requested time.
nanoseconds late_timer(nanoseconds requested, nanoseconds lateness) { return requested + lateness; }

TEST(OversleepCompensation, SettlesOnASteadyLateness) {
  OversleepCompensation pacing;
  const nanoseconds wanted = microseconds(15'000);
  nanoseconds slept{};
  for (int i = 0; i < 200; ++i) {
    // Each round closes an eighth of the remaining gap: the bias goes from 0 to 150, then 281.25
    // microseconds, and on towards 1200.
    slept = late_timer(pacing.request_for(wanted), microseconds(1'200));
    pacing.observe(wanted, slept);
  }
  EXPECT_NEAR(static_cast<double>(slept.count()), static_cast<double>(wanted.count()), 5'000.0);
}

TEST(OversleepCompensation, StallsAndEarlyWakesStayBounded) {
  OversleepCompensation pacing;
  // The lateness is clamped to 4 ms, so each call adds 0.5 ms and the eighth reaches the bound.
  for (int i = 0; i < 100; ++i) pacing.observe(microseconds(1'000), microseconds(500'000));
  EXPECT_EQ(pacing.bias(), OversleepCompensation::kMaxBias);
  EXPECT_EQ(pacing.request_for(microseconds(2'000)), nanoseconds::zero());
  // Waking 1 ms early takes off 125 microseconds a call, so 32 calls bring 4 ms down to zero.
  for (int i = 0; i < 100; ++i) pacing.observe(microseconds(1'000), microseconds(0));
  EXPECT_EQ(pacing.bias(), nanoseconds::zero());
  EXPECT_EQ(pacing.request_for(microseconds(2'000)), microseconds(2'000));
}

}  // namespace
}  // namespace quorv::substrate
