#include "app/quorv-app/link/snapshot_reading.hpp"

#include <gtest/gtest.h>

namespace quorv::app {
namespace {

std::string snapshot_with_member_nested(std::size_t depth) {
  return R"({"surface":true,"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(SnapshotReading, NestingPastTheLimitMakesTheSnapshotUnreadable) {
  const auto read = parse_snapshot(snapshot_with_member_nested(kSnapshotNestingLimit - 1));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(surface_wanted(*read));
  for (const std::size_t depth : {std::size_t{kSnapshotNestingLimit}, std::size_t{500'000}})
    EXPECT_FALSE(parse_snapshot(snapshot_with_member_nested(depth)).has_value()) << depth;
}

}  // namespace
}  // namespace quorv::app
