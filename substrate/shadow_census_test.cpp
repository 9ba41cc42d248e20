/*
 * Checks the comparison of two censuses on its own, then the same census driven by the whole tick
 * loop. The loop tests change the fake platform's copies, run ticks up to or past a census, and
 * look at the journal and at the published recovery section.
 */
#include "substrate/shadow_census.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "reactions/fake_platform.hpp"
#include "snapshot/photographie.hpp"
#include "snapshot/snapshot_gathering.hpp"
#include "substrate/substrate_loop.hpp"

namespace quorv::substrate {
namespace {

using testing::FakePlatform;

TEST(ShadowCensus, ComparesEachCensusWithTheOneBefore) {
  struct Case {
    std::set<std::uint32_t> before;
    std::set<std::uint32_t> after;
    CensusResult expected;
    // The copies the record must hold after the second census, in ascending order.
    std::vector<std::uint32_t> indices;
  };
  const Case cases[] = {
      {{3, 4, 7}, {7}, {CensusOutcome::Lost, 2}, {7}},
      {{3, 4}, {3, 4, 5}, {CensusOutcome::Gained, 0}, {3, 4, 5}},
      // Replaced copies are lost ones, though the count is unchanged.
      {{3, 4}, {5, 6}, {CensusOutcome::Lost, 2}, {5, 6}},
      // A loss outweighs a gain.
      {{3}, {5, 6}, {CensusOutcome::Lost, 1}, {5, 6}},
      {{}, {}, {CensusOutcome::Unchanged, 0}, {}},
      {{2, 9}, {9, 2}, {CensusOutcome::Unchanged, 0}, {2, 9}},
      // The census stops at copy 64.
      {{64}, {64, 65}, {CensusOutcome::Unchanged, 0}, {64}},
  };
  for (const Case& c : cases) {
    ShadowCensus census;
    // The probe reads through this pointer, so moving it to the second set changes what the same
    // probe answers.
    const std::set<std::uint32_t>* present = &c.before;
    const auto probe = [&](std::uint32_t n) { return present->contains(n); };
    const CensusResult first = shadow_census(census, probe);
    EXPECT_EQ(first.outcome, CensusOutcome::Unchanged);  // the first census only records
    EXPECT_FALSE(census.first);
    present = &c.after;
    const CensusResult result = shadow_census(census, probe);
    EXPECT_EQ(result.outcome, c.expected.outcome) << ::testing::PrintToString(c.after);
    EXPECT_EQ(result.lost, c.expected.lost);
    EXPECT_EQ(census.indices, c.indices);
  }
}

class CensusLoop : public ::testing::Test {
 protected:
  CensusLoop() {
    // The platform keeps a pointer to the tick inside s; s is declared before it and therefore
    // outlives it.
    platform.mesh_tick = &s.mesh.tick;
    s.run_start = s.loop.previous_tick_start = s.loop.rate_window_start = platform.now();
  }

  void ticks(std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) run_tick(s, shared, channel, platform);
  }

  // The pointers lead into the journal's own list, so they hold only until it changes. The tests
  // call this again after each run of ticks.
  std::vector<const canal::InboxEvent*> losses() const {
    std::vector<const canal::InboxEvent*> found;
    for (const RecentEvent& e : s.journal.recent_events)
      if (e.event.key == "event.shadows_lost") found.push_back(&e.event);
    return found;
  }

  // Publishes a snapshot and reads it back as JSON, so the posture is checked as a reader of the
  // snapshot would get it.
  nlohmann::json recovery() {
    const Publication publication{
        shared, s.mesh, s.state, s.journal, 60.0f, 0, Instant{}, {canal::HeartbeatReading::Absent, 0}, false};
    GatheredLists lists;
    publish_photographie(shared, gather_snapshot_inputs(publication, PublicationFacts{}, lists));
    return nlohmann::json::parse(shared.copy_photographie().value())["recovery"];
  }

  Substrate s;
  canal::SharedState shared;
  canal::ChannelStatus channel;
  FakePlatform platform;
};

TEST_F(CensusLoop, ALossIsJournalledOnceAtTheNextCensus) {
  platform.shadow_copies = {3, 4, 7};
  first_shadow_census(s, platform);
  EXPECT_EQ(recovery(), nlohmann::json::parse(R"({"points": 3, "posture": "recovery.ready", "reprises": 0})"));

  platform.shadow_copies = {7};
  // One tick short of the census: two copies are already gone, but the record still lists three,
  // and the published points follow the record.
  ticks(599);
  EXPECT_TRUE(losses().empty());
  EXPECT_EQ(recovery()["points"], 3);
  // The countdown reaches zero here: {3, 4, 7} against {7} leaves two missing, hence the detail
  // "2".
  ticks(1);  // tick 600
  ASSERT_EQ(losses().size(), 1u);
  const canal::InboxEvent& loss = *losses()[0];
  EXPECT_EQ(loss.detail, "2");
  EXPECT_EQ(loss.verdict, canal::kSuspect);
  EXPECT_EQ(loss.owner, "riposte");
  EXPECT_EQ(loss.tick, 600u);
  ASSERT_TRUE(s.state.shadow_loss);
  EXPECT_EQ(s.state.shadow_loss->lost, 2u);
  EXPECT_EQ(s.state.shadow_loss->tick, 600u);
  EXPECT_EQ(recovery()["posture"], "recovery.thin");

  ticks(600);  // the same single copy: nothing more
  EXPECT_EQ(losses().size(), 1u);
  // The census at tick 1800 finds the last copy gone, a second loss. With no copy left the posture
  // falls from thin to none.
  platform.shadow_copies.clear();
  ticks(600);
  EXPECT_EQ(losses().size(), 2u);
  EXPECT_EQ(recovery()["posture"], "recovery.none");
}

TEST_F(CensusLoop, GainsAndMachinesWithoutCopiesJournalNothing) {
  first_shadow_census(s, platform);
  // Two censuses pass, each comparing an empty list with an empty one.
  ticks(1200);
  EXPECT_EQ(recovery()["posture"], "recovery.none");
  // Going from no copies to two, then to three, gives Gained both times, and the census step
  // returns before it journals anything.
  platform.shadow_copies = {3, 4};
  ticks(600);
  platform.shadow_copies = {3, 4, 5};
  ticks(600);
  EXPECT_TRUE(losses().empty());
  EXPECT_EQ(recovery()["posture"], "recovery.ready");
}

}  // namespace
}  // namespace quorv::substrate
