/*
 * Checks trace_time_at against a table of anchors and counter readings, from plain offsets to an
 * anchor without a frequency. The anchors are made up, so no real clock is read.
 */
#include "organs/trace_clock.hpp"

#include <gtest/gtest.h>

namespace quorv::organs {
namespace {

TEST(TraceClock, CountsFromTheSessionsStartInTheSystemClocksUnit) {
  constexpr std::uint64_t kStart = 134'000'000'000'000'000;  // a system time, 100 ns since 1601
  struct Case {
    const char* name;
    SystemClocks anchor;
    std::int64_t counter;
    std::uint64_t expected;
  };
  // At 3 MHz, 4,500,000 counts are one whole second plus 1,500,000 counts: 10,000,000 + 5,000,000
  // units. One count is 10,000,000 / 3,000,000, cut to 3. Going back 10,000,000 units from a
  // system time of 5 would pass below zero, hence 0.
  const Case cases[] = {
      {"at the start", {5'000, 10'000'000, kStart}, 5'000, kStart},
      {"a second on, at the unit's own rate", {5'000, 10'000'000, kStart}, 10'005'000, kStart + 10'000'000},
      {"a rate that is no multiple of the unit", {0, 3'000'000, kStart}, 4'500'000, kStart + 15'000'000},
      {"part of a count", {0, 3'000'000, kStart}, 1, kStart + 3},
      // A year of uptime at 10 MHz: counts times units would overflow.
      {"after a year", {0, 10'000'000, kStart}, 315'360'000'000'000, kStart + 315'360'000'000'000},
      {"a counter read before the start", {10'000'000, 10'000'000, kStart}, 0, kStart - 10'000'000},
      {"before the epoch", {10'000'000, 10'000'000, 5}, 0, 0},
      {"no rate known", {0, 0, kStart}, 100, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(trace_time_at(c.anchor, c.counter), c.expected) << c.name;
}

}  // namespace
}  // namespace quorv::organs
