#include "substrate/state/pending_bursts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorv::substrate {
namespace {

TEST(PendingBursts, EverySweepIsKeptInOrderUpToTheCapThenTheOldestGoes) {
  PendingBursts pending;
  for (std::uint32_t pid = 1; pid <= kMaxPendingBursts; ++pid)
    keep_burst_question(pending, BurstQuestion{.name = "p" + std::to_string(pid) + ".exe", .pid = pid});
  ASSERT_EQ(pending.size(), kMaxPendingBursts);
  EXPECT_EQ(pending.front().pid, 1u);
  EXPECT_EQ(pending.back().pid, kMaxPendingBursts);

  // A second sweep of the same process is a question of its own.
  keep_burst_question(pending, BurstQuestion{.name = "p1.exe", .pid = 1});
  ASSERT_EQ(pending.size(), kMaxPendingBursts);
  EXPECT_EQ(pending.front().pid, 2u);
  EXPECT_EQ(pending.back().pid, 1u);
}

}  // namespace
}  // namespace quorv::substrate
