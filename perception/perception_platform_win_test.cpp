/*
 * Runs the real platform on the current machine, so it checks only relations that should hold on a
 * working Windows system, not exact figures.
 */
#include <gtest/gtest.h>

#include "perception/perception_platform.hpp"

namespace quorv::substrate {
namespace {

TEST(SystemPerception, TheRunningSystemsProcessesAndOwnCost) {
  const auto system = system_perception_platform();
  const std::uint32_t self = system->own_pid();
  bool found = false;
  const auto table = system->process_table();
  while (auto view = organs::next_process_view(*table, system->processor_count()))
    if (view->pid == self) found = true;
  EXPECT_TRUE(found);

  // Burns processor time so that the figure is above zero; volatile keeps the loop from being
  // optimised away.
  volatile double spin = 0;
  for (int i = 0; i < 20'000'000; ++i) spin = spin + i;
  const std::optional<ProcessCost> cost = system->process_cost(self);
  ASSERT_TRUE(cost.has_value());
  EXPECT_GT(cost->memory, 0u);
  EXPECT_GT(cost->cpu_time, 0u);
  EXPECT_EQ(system->process_cost(0xFFFFFFF0u), std::nullopt);
}

// After a census the figures come from its list; a platform that took no
// census opens the process. Both must describe the same process.
TEST(SystemPerception, TheCensusCostsAgreeWithTheProcessOwnFigures) {
  const auto censused = system_perception_platform();
  const std::uint32_t self = censused->own_pid();
  {
    const auto table = censused->process_table();
    // The walk itself fills the census, so the table must be read to its end even though the
    // entries are not used.
    while (table->next()) {
    }
  }
  const std::optional<ProcessCost> from_census = censused->process_cost(self);
  const std::optional<ProcessCost> opened = system_perception_platform()->process_cost(self);
  ASSERT_TRUE(from_census.has_value());
  ASSERT_TRUE(opened.has_value());
  // The census came first and processor time only grows, hence the order. Memory can move either
  // way between the readings, so it gets a factor of two.
  EXPECT_LE(from_census->cpu_time, opened->cpu_time);
  EXPECT_GT(from_census->cpu_time, 0u);
  EXPECT_GT(from_census->memory, opened->memory / 2);
  EXPECT_LT(from_census->memory, opened->memory * 2);
}

}  // namespace
}  // namespace quorv::substrate
