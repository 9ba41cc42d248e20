/*
 * Checks how new autostart values are judged from one round to the next, with fake watchers
 * supplying the list of run values. The fixture keeps one state for the whole test, so each check
 * is compared with what earlier ones recorded, and the first check only sets the baseline. The
 * user's presence decides whether a new value becomes an event.
 */
#include "substrate/persistence_check.hpp"

#include <gtest/gtest.h>

#include "substrate/clue_probe.hpp"
#include "substrate/fake_watchers.hpp"
#include "substrate/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

// Five minutes without input against one second.
const organs::PresenceRecord kAway{.idle_ms = 300000};
const organs::PresenceRecord kPresent{.idle_ms = 1000};

class PersistenceCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    build_fixed_assemblies(state, mesh);
    // The state shares this fake with the fixture, so assigning run_values changes what the next
    // check sees.
    state.round.watchers = system;
  }
  std::vector<canal::InboxEvent> check(const organs::PresenceRecord& presence) {
    // Clearing first makes the returned list hold this call's events only.
    state.round_events.clear();
    persistence_check(state, mesh, presence);
    return state.round_events;
  }

  Mesh mesh = create_mesh();
  SubstrateState state;
  std::shared_ptr<FakeWatchers> system = std::make_shared<FakeWatchers>();
};

TEST_F(PersistenceCheck, ANewRunValueWhileAwayIsANotice) {
  system->run_values = {"machine\\Updater", "session\\Quorvane"};
  EXPECT_TRUE(check(kAway).empty()) << "the first check only records";

  system->run_values = {"machine\\Updater", "session\\Quorvane", "machine\\Evil"};
  const auto events = check(kAway);
  ASSERT_EQ(events.size(), 1u);
  const canal::InboxEvent& e = events[0];
  EXPECT_EQ(e.key, "event.persistence_new");
  EXPECT_EQ(e.verdict, 1);
  EXPECT_FLOAT_EQ(e.weight, 0.65f);
  EXPECT_EQ(e.message, "inscription au demarrage (T1547.001) : machine\\Evil");
  EXPECT_EQ(e.detail, "machine\\Evil");
  EXPECT_EQ(e.owner, "persistance");
  EXPECT_EQ(step_keys(e), (std::vector<std::string_view>{"clue.persistence_absent", "clue.persistence_autostart",
                                                         "persistence.run_key"}));
  // The event's first trace step names the node for the value, which gives access to its label,
  // flags and link weights.
  const std::uint32_t node = *e.trace[0].node;
  EXPECT_EQ(mesh.nodes[node].label, "persistance machine\\Evil");
  EXPECT_EQ(mesh.nodes[node].flags & kFlagProtected, 0);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[4]), 0.45f);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[0]), 0.25f);
  EXPECT_FLOAT_EQ(link_weight(mesh, *state.organ_nodes[0], node), 0.7f);

  EXPECT_TRUE(check(kAway).empty()) << "judged once";
}

TEST_F(PersistenceCheck, ARunValueWithTheUserPresentHasOneClueOnly) {
  // This check on an empty list sets the baseline; without it the value below would be recorded as
  // already there instead of being new.
  check(kPresent);
  system->run_values = {"session\\Tool"};
  EXPECT_TRUE(check(kPresent).empty());
  // No event is raised, yet the value is still remembered as a recent anchor.
  EXPECT_EQ(state.persistence.recent_anchors.size(), 1u);
}

TEST_F(PersistenceCheck, AValueThatLeavesAndComesBackIsNewAgain) {
  system->run_values = {"machine\\A"};
  check(kPresent);
  system->run_values.clear();
  // This check has to see the empty list, or the value would never be noticed as gone and its
  // return would not count as new.
  check(kAway);
  system->run_values = {"machine\\A"};
  EXPECT_EQ(check(kAway).size(), 1u);
}

TEST_F(PersistenceCheck, RecentAnchorsAreKeptForAMinuteOfTicks) {
  check(kPresent);
  system->run_values = {"machine\\A"};
  check(kPresent);
  // An anchor recorded at tick t is still kept at t + kRecentAnchorTicks - 1, even though its
  // value has left the list, and is dropped one tick later.
  mesh.tick += kRecentAnchorTicks - 1;
  system->run_values.clear();
  check(kPresent);
  EXPECT_EQ(state.persistence.recent_anchors.size(), 1u);
  mesh.tick += 1;
  check(kPresent);
  EXPECT_TRUE(state.persistence.recent_anchors.empty());
}

}  // namespace
}  // namespace quorv::substrate
