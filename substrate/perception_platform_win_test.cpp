/*
 * Exercises the real system platform on the test's own process, which is sure to be running: its
 * pid must turn up in the process table and its cost must be readable.
 */
#include <gtest/gtest.h>

#include "substrate/perception_platform.hpp"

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

  // The volatile sum keeps the loop from being optimized away, so CPU time is spent before the
  // cost is read.
  volatile double spin = 0;
  for (int i = 0; i < 20'000'000; ++i) spin = spin + i;
  const std::optional<ProcessCost> cost = system->process_cost(self);
  ASSERT_TRUE(cost.has_value());
  EXPECT_GT(cost->memory, 0u);
  EXPECT_GT(cost->cpu_time, 0u);
  EXPECT_EQ(system->process_cost(0xFFFFFFF0u), std::nullopt);
}

}  // namespace
}  // namespace quorv::substrate
