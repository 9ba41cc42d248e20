/*
 * Checks the time rules of a hold and the removal of entries on small tables built from pid and
 * start time pairs. Each call gets its current time as an offset from kStart, so no test waits.
 */
#include "responses/held_table.hpp"

#include <gtest/gtest.h>

namespace quorv::responses {
namespace {

constexpr std::uint64_t kStart = 1'800'000'000'000;

HeldTable table_of(std::initializer_list<std::pair<std::uint32_t, std::uint64_t>> pids_and_starts) {
  HeldTable table;
  for (const auto& [pid, since] : pids_and_starts) table.push_back({"p.exe", "3", "ask.distress", pid, since, false});
  return table;
}

TEST(HeldTable, ExpiresOnceAt300Seconds) {
  HeldTable table = table_of({{7, kStart}});
  // The steps share one table and must stay in order: the mark set at 300 s is why 320 s returns
  // no pid, although held_age then gives 20 s past the limit.
  const struct {
    std::uint64_t age_ms;
    HeldAge age;
    std::vector<std::uint32_t> expired;
  } steps[] = {{299'999, {true, 1}, {}}, {300'000, {false, 0}, {7}}, {320'000, {false, 20}, {}}};
  for (const auto& step : steps) {
    const HeldAge age = held_age(table, 7, kStart + step.age_ms);
    EXPECT_EQ(age.held, step.age.held) << step.age_ms;
    EXPECT_EQ(age.seconds, step.age.seconds) << step.age_ms;
    EXPECT_EQ(collect_expired_holds(table, kStart + step.age_ms), step.expired) << step.age_ms;
  }
  EXPECT_FALSE(held_age(table, 8, kStart).held);
}

TEST(HeldTable, AClockSetBackNeitherExpiresNorLifts) {
  HeldTable table = table_of({{7, kStart}});
  // The clock reads 1,000 s before the start; a plain unsigned subtraction would wrap to a huge
  // age instead of giving 0.
  const HeldAge age = held_age(table, 7, kStart - 1'000'000);
  EXPECT_TRUE(age.held);
  EXPECT_EQ(age.seconds, 300u);
  EXPECT_TRUE(collect_expired_holds(table, kStart - 1'000'000).empty());
  EXPECT_TRUE(split_aged_120s(table, kStart - 1'000'000).empty());
  EXPECT_EQ(table.size(), 1u);
}

TEST(HeldTable, LiftsThoseHeld120SecondsAndRemovesEveryEntryOfAPid) {
  // At kStart + 120 s the ages are 120, 119, 125 and 120 s, so one entry of pid 2 leaves and the
  // other stays.
  HeldTable table = table_of({{1, kStart}, {2, kStart + 1'000}, {3, kStart - 5'000}, {2, kStart}});
  const auto lifted = split_aged_120s(table, kStart + 120'000);
  ASSERT_EQ(lifted.size(), 3u);
  EXPECT_EQ(lifted[0].pid, 1u);
  EXPECT_EQ(lifted[1].pid, 3u);
  EXPECT_EQ(lifted[2].pid, 2u);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].since_ms, kStart + 1'000) << "119 s: stays";

  table = table_of({{1, kStart}, {2, kStart}, {1, kStart}, {3, kStart}});
  remove_held(table, 1);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].pid, 2u);
  EXPECT_EQ(table[1].pid, 3u);
}

}  // namespace
}  // namespace quorv::responses
