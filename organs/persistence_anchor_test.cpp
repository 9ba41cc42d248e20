/*
 * Checks that prefix_label changes the label alone, and nothing when the group is empty.
 */
#include "organs/persistence_anchor.hpp"

#include <gtest/gtest.h>

namespace quorv::organs {
namespace {

TEST(PrefixLabel, GroupBeforeTheLabelOthersKept) {
  const PersistenceAnchor anchor{
      .label = "Evil (root\\subscription)", .record = 7, .autostart = 1, .account = 0, .source = 3};
  // Starting from a copy lets the whole-struct comparison show the other fields unchanged.
  PersistenceAnchor expected = anchor;
  expected.label = "CommandLineEventConsumer : Evil (root\\subscription)";
  EXPECT_EQ(prefix_label("CommandLineEventConsumer", anchor), expected);
  EXPECT_EQ(prefix_label("", anchor), anchor);
}

}  // namespace
}  // namespace quorv::organs
