/*
 * Checks how share_again refills one ReadBudget from a pool that several takers draw on. A table
 * covers single cuts from a fresh pool, then a two-step run shows that a share's unspent rest is
 * counted in the next cut.
 */
#include "organs/browser/inventory_reads.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quorv::organs {
namespace {

TEST(ReadBudget, AShareLeavesTheOthersWhatTheyNeedAsFarAsItGoesRound) {
  constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    std::uint64_t pool;
    std::vector<std::uint64_t> needs;  // the share's first
    std::uint64_t share;
  };
  const Case cases[] = {
      {"no taker: all stays", 100, {}, 0},
      {"every need met: the first also has what the others leave", 100, {30, 20, 10}, 70},
      {"a need as large as the rest", 100, {80, 10, 10}, 80},
      {"the first needs more than there is: the others keep theirs", 100, {90, 10, 10}, 80},
      {"the first needs little: it has that, the others share the rest", 100, {10, 90, 90}, 10},
      {"all need more: equal parts, the first with what division leaves", 100, {90, 90, 90}, 34},
      {"a need past any budget", 100, {kUnbounded, 5}, 95},
      {"nothing left", 0, {10, 10}, 0},
  };
  for (const Case& c : cases) {
    ReadBudget pool(c.pool);
    // It starts at 0, so what it holds afterwards came from the pool, and the two must still add
    // up to c.pool.
    ReadBudget share(0);
    pool.share_again(share, c.needs);
    EXPECT_EQ(share.left(), c.share) << c.name;
    EXPECT_EQ(pool.left(), c.pool - c.share) << c.name;
  }

  // What a share leaves unspent comes back before the next is cut.
  ReadBudget pool(100);
  ReadBudget share(0);
  const std::vector<std::uint64_t> needs = {90, 90, 90};
  pool.share_again(share, needs);
  ASSERT_TRUE(share.take(4));
  // The 30 left of 34 joins the 66 in the pool; 96 over two needs of 90 gives 48 each.
  pool.share_again(share, std::span(needs).subspan(1));
  EXPECT_EQ(share.left(), 48u);
  EXPECT_EQ(pool.left(), 48u);
}

}  // namespace
}  // namespace quorv::organs
