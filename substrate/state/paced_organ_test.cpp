/*
 * Exact float comparisons fix how blend_observation fills an organ's memory and raises its charge.
 * The first test feeds two observations to one organ, so its second half rests on the state left
 * by the first.
 */
#include "substrate/state/paced_organ.hpp"

#include <gtest/gtest.h>

namespace quorv::substrate {
namespace {

TEST(BlendObservation, FirstIsTakenAsItIsLaterOnesAreBlended) {
  PacedOrgan organ;
  organ.name = "charge";
  blend_observation(organ, {"processeur 40%", "charge", 0.8f, 0.5f, 7});
  ASSERT_TRUE(organ.memory.has_value());
  EXPECT_EQ(organ.memory->label, "processeur 40%");
  EXPECT_EQ(organ.memory->value, 0.8f);
  EXPECT_EQ(organ.memory->confidence, 0.5f);
  EXPECT_EQ(organ.charge, 0.8f * 0.25f);

  blend_observation(organ, {"memoire 90%", "reseau", 0.4f, 1.0f, 5});
  EXPECT_EQ(organ.memory->label, "memoire 90%");
  EXPECT_EQ(organ.memory->organ, "reseau");
  EXPECT_EQ(organ.memory->kind, 5);
  EXPECT_EQ(organ.memory->value, 0.25f * 0.4f + 0.75f * 0.8f);
  EXPECT_EQ(organ.memory->confidence, 0.25f * 1.0f + 0.75f * 0.5f);
  // Each observation adds a quarter of its own raw value, not of the blended one: 0.2 + 0.1.
  EXPECT_EQ(organ.charge, 0.8f * 0.25f + 0.4f * 0.25f);
}

TEST(BlendObservation, ChargeStopsAtOne) {
  PacedOrgan organ;
  organ.charge = 0.9f;
  blend_observation(organ, {"x", "reseau", 1.0f, 0.5f, 7});
  EXPECT_EQ(organ.charge, 1.0f);
}

}  // namespace
}  // namespace quorv::substrate
