/*
 * Runs the program-node section on a hand-written census and checks the nodes, links and classes
 * it leaves, then checks the habit rule it classes them by. State and mesh last as long as the
 * fixture, so calling it again plays a later round on the same chain and name table.
 */
#include "perception/busiest_programs.hpp"

#include <gtest/gtest.h>

#include "substrate/state/familiar.hpp"
#include "substrate/state/fixed_assemblies.hpp"
#include "substrate/state/habit.hpp"

namespace quorv::substrate {
namespace {

struct BusiestFixture {
  // The members declared further down are initialised before this body runs, so the assemblies
  // find a ready mesh.
  BusiestFixture() { build_fixed_assemblies(state, mesh); }
  void round(std::vector<CensusRecord> busiest) {
    state.census.busiest = std::move(busiest);
    busiest_programs(state, mesh);
  }
  // The first link with these ends and this kind decides. The weight is compared exactly, so a
  // test must pass the very literal used when linking.
  bool linked(std::uint32_t from, std::uint32_t to, LinkKind kind, float weight) const {
    for (std::size_t i = 0; i < mesh.links.size(); ++i) {
      const MeshLink& link = mesh.links[i];
      if (link.from == from && link.to == to && link.kind == kind) return mesh.link_weight[i] == weight;
    }
    return false;
  }
  Mesh mesh = create_mesh();
  SubstrateState state;
};

TEST(BusiestPrograms, ExcitationFollowsCpuWithinBounds) {
  const std::pair<float, float> cases[] = {{50.0f, 0.25f}, {1.0f, 0.02f}, {10.0f, 0.1f}, {0.0f, 0.02f}};
  for (const auto& [cpu, excitation] : cases) EXPECT_FLOAT_EQ(busy_excitation(cpu), excitation) << cpu;
}

// Three programs are offered and the third gets nothing. The order of the census decides which is
// linked to which, so `b` hangs from `a`.
TEST(BusiestPrograms, TheFirstTwoGetChainedProgramNodes) {
  BusiestFixture f;
  f.round({{"a.exe", 0, 1, 40.0f}, {"b.exe", 0, 2, 30.0f}, {"c.exe", 0, 3, 20.0f}});
  const auto& units = f.state.tables.unites_programmes;
  ASSERT_EQ(units.size(), 2u) << "only the first two";
  const std::uint32_t a = units.at("a.exe");
  const std::uint32_t b = units.at("b.exe");
  EXPECT_EQ(f.mesh.nodes[a].label, "a.exe");
  EXPECT_FLOAT_EQ(f.mesh.nodes[a].weight, 0.4f);
  EXPECT_EQ(f.mesh.node_class[a], NodeClass::observation);
  EXPECT_TRUE(f.mesh.nodes[a].flags & kFlagPerceived);
  EXPECT_TRUE(f.linked(*f.state.organ_nodes[0], a, LinkKind::membership, 0.35f));
  EXPECT_TRUE(f.linked(a, b, LinkKind::sequence, 0.3f));
  EXPECT_EQ(f.state.tables.previous_program_node, b);

  // `c` was passed over in the first round, so it is new now and hangs from `b`, the last node
  // made.
  f.round({{"c.exe", 0, 3, 20.0f}});
  EXPECT_TRUE(f.linked(b, units.at("c.exe"), LinkKind::sequence, 0.3f)) << "the chain goes on across rounds";
}

// Twelve sightings make a habit and eleven do not, and a newcomer or an accused program is never
// one, so a familiar node can fall back to observation. The last two cases keep their class
// whatever the sightings.
TEST(BusiestPrograms, AKnownNodeIsExcitedAndClassedByHabit) {
  struct Case {
    NodeClass before;
    std::uint32_t sightings;
    bool newcomer;
    bool accused;
    NodeClass after;
  };
  const Case cases[] = {
      {NodeClass::observation, 12, false, false, NodeClass::familiar},
      {NodeClass::familiar, 11, false, false, NodeClass::observation},
      {NodeClass::observation, 12, true, false, NodeClass::observation},
      {NodeClass::familiar, 12, false, true, NodeClass::observation},
      {NodeClass::hypothesis, 12, false, false, NodeClass::hypothesis},
      {NodeClass::organ_assembly, 0, false, false, NodeClass::organ_assembly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.before)) + " " + std::to_string(c.sightings));
    BusiestFixture f;
    const NodeCreation node = create_typed_node(f.mesh, NodeRole::memory, c.before, "p.exe", 0.4f, "processus");
    // Entering the node by hand makes the section treat the program as known and take the path
    // that excites and reclasses it.
    f.state.tables.unites_programmes["p.exe"] = node.index;
    f.state.familiarite["p.exe"] = c.sightings;
    if (c.newcomer) f.state.tables.nouveaux_venus.insert("p.exe");
    if (c.accused) organs::tag_process_organe(f.state.tables.soupcons, 5, "p.exe", "flux");
    f.round({{"p.exe", 0, 5, 10.0f}});
    EXPECT_EQ(f.mesh.node_class[node.index], c.after);
    // A CPU use of 10 % excites the node by 0.1, and the expected fatigue is 0.35 of that, 0.035:
    // one excitation in the round.
    EXPECT_FLOAT_EQ(f.mesh.nodes[node.index].fatigue, 0.35f * 0.1f);
    EXPECT_EQ(f.state.tables.unites_programmes.size(), 1u);
  }
}

// Two comparisons meet here: sightings are found whatever the case of the name, newcomers only in
// the exact spelling. Entering `outil.exe` as a newcomer thus takes the habit from that spelling
// and leaves it to `Outil.exe`.
TEST(Habit, ByPseudonymWithAVault) {
  SubstrateState state;
  state.vault.emplace();
  for (int i = 0; i < 12; ++i) remember_program(state, "Outil.exe");
  EXPECT_TRUE(is_habit(state, "Outil.exe"));
  EXPECT_TRUE(is_habit(state, "outil.exe")) << "the pseudonym is of the lower-cased name";
  state.tables.nouveaux_venus.insert("outil.exe");
  EXPECT_FALSE(is_habit(state, "outil.exe"));
  EXPECT_TRUE(is_habit(state, "Outil.exe")) << "the newcomers are compared byte for byte";
}

}  // namespace
}  // namespace quorv::substrate
