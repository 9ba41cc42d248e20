#include "substrate/state/pending_bursts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorv::substrate {
namespace {

TEST(PendingBursts, EverySweepIsKeptInOrderUpToTheCapThenTheOldestStay) {
  PendingBursts pending;
  for (std::uint32_t pid = 1; pid <= kMaxPendingBursts; ++pid)
    keep_burst_question(pending, BurstQuestion{.name = "p" + std::to_string(pid) + ".exe", .pid = pid});
  ASSERT_EQ(pending.size(), kMaxPendingBursts);
  EXPECT_EQ(pending.front().pid, 1u);
  EXPECT_EQ(pending.back().pid, kMaxPendingBursts);

  // A second sweep of the same process is a question of its own.
  pending.pop_back();
  keep_burst_question(pending, BurstQuestion{.name = "p1.exe", .pid = 1});
  ASSERT_EQ(pending.size(), kMaxPendingBursts);
  EXPECT_EQ(pending.back().pid, 1u);

  // Past the cap the new one is turned away: a flood of later sweeps cannot
  // push out the first encryptor's question.
  keep_burst_question(pending, BurstQuestion{.name = "late.exe", .pid = 999});
  ASSERT_EQ(pending.size(), kMaxPendingBursts);
  EXPECT_EQ(pending.front().pid, 1u);
  EXPECT_EQ(pending.back().name, "p1.exe");
}

}  // namespace
}  // namespace quorv::substrate
