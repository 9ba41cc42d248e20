/*
 * Runs mesh_cycle on small hand-built meshes and checks the fields it leaves behind, so each test
 * pins one step of the tick or the order between two steps. Meshes come from create_mesh, which
 * brings 30 free reserve slots, or from a bare Mesh with no slots when upkeep must not disturb the
 * numbers. The helpers write activations, links and ages straight into the parallel tables, and a
 * test then adjusts the hot queue, energy, regime or tick before it runs the cycle. Many
 * expectations compare floats exactly, so the expected expressions must keep the order of
 * operations that produces the same rounding. The cycle advances the tick before it uses it, which
 * is why ages are set up against tick + 1.
 */
#include "substrate/mesh/mesh_cycle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quorv::substrate {
namespace {

using ::testing::ElementsAre;

// The activation is written after creation, so it is exactly the value given. Creation also puts
// the node in the hot queue: tests that need a cold node replace or clear the queue afterwards.
std::uint32_t add_node(Mesh& mesh, NodeRole role, NodeClass node_class, float activation,
                       std::string_view owner = "test") {
  const NodeCreation made = create_typed_node(mesh, role, node_class, "n", 0.5f, owner);
  EXPECT_TRUE(made.created);
  mesh.activation[made.index] = activation;
  return made.index;
}

// Plain memory observation for tests where role and class do not matter.
std::uint32_t add_node(Mesh& mesh, float activation, std::string_view owner = "test") {
  return add_node(mesh, NodeRole::memory, NodeClass::observation, activation, owner);
}

// Links laid straight into the tables, so a test can give them any age and repeat them.
void add_link(Mesh& mesh, std::uint32_t from, std::uint32_t to, LinkKind kind, float weight,
              std::uint64_t touched = 0) {
  // The index must be read before the push below: the current size of links is the position the
  // new link will get.
  mesh.outgoing[from].push_back(static_cast<std::uint32_t>(mesh.links.size()));
  // The age argument fills both leading time fields, and 0.5 is the starting trust that the
  // emission test later sees raised. link_weight runs parallel to links, so the two must grow
  // together.
  mesh.links.push_back({touched, touched, from, to, 0.5f, kind});
  mesh.link_weight.push_back(weight);
}

// Every outgoing entry names a link of that node, and every link is listed exactly once.
void expect_outgoing_consistent(const Mesh& mesh) {
  // One counter per link catches both faults at once: a link no node lists stays at 0, one listed
  // twice reaches 2.
  std::vector<int> seen(mesh.links.size(), 0);
  for (std::size_t from = 0; from < mesh.outgoing.size(); ++from) {
    for (const std::uint32_t link : mesh.outgoing[from]) {
      // Fatal because the index is used on links and seen right after; it leaves this helper, not
      // the calling test.
      ASSERT_LT(link, mesh.links.size());
      EXPECT_EQ(mesh.links[link].from, from);
      ++seen[link];
    }
  }
  for (const int count : seen) EXPECT_EQ(count, 1);
}

TEST(MeshCycle, BlankMeshPaysFreeSlotUpkeepAndStaysAmple) {
  Mesh mesh = create_mesh();
  float upkeep = 0.0f;
  // Summed slot by slot instead of 30 * 0.0002f, since the repeated float additions round
  // differently and the comparisons below are exact.
  for (int i = 0; i < 30; ++i) upkeep += 0.0002f;
  for (int tick = 1; tick <= 500; ++tick) {
    mesh_cycle(mesh);
    // The same value at every tick shows that the last tick's spending is regenerated and capped
    // at 120 before the new upkeep is taken; otherwise the energy would drift down.
    ASSERT_EQ(mesh.energy_available, 120.0f - upkeep) << tick;
  }
  EXPECT_EQ(mesh.tick, 500u);
  EXPECT_EQ(mesh.energy_used, upkeep);
  EXPECT_EQ(mesh.energy_recovered, 0.0f);
  EXPECT_EQ(mesh.regime, MeshRegime::ample);
  // Load is the demand over what a tick regenerates: about 0.006 / 0.42 = 0.014. With an empty hot
  // queue the saturation is 0, which leaves the emission threshold at its base of 0.22.
  EXPECT_EQ(mesh.pressure.load, upkeep / (0.0035f * 120.0f));
  EXPECT_EQ(mesh.pressure.saturation, 0.0f);
  EXPECT_EQ(mesh.pressure.gain, 1.0f);
  EXPECT_EQ(mesh.pressure.emission_threshold, 0.22f);
}

// The reserve is 45% of the capacity, here 54, and regeneration of 0.42 is added first. From 120
// the full 0.24 is paid; from 53.7 the energy reaches 54.12, so just 0.12 is available; from 40 it
// stays under the reserve and nothing is paid. An inhibited hypothesis is not held, so it costs
// nothing here whatever the energy.
TEST(MeshCycle, HeldHypothesesPayOnlyFromEnergyAboveTheReserve) {
  struct Case {
    float available;
    NodeState state;
    float want_hypotheses;  // the held-hypothesis part of the demand
  } cases[] = {
      {120.0f, NodeState::active, 0.002f * 120.0f * 1.0f},
      {53.7f, NodeState::active, (53.7f + 0.0035f * 120.0f) - 0.45f * 120.0f},
      {40.0f, NodeState::active, 0.0f},
      {120.0f, NodeState::inhibited, 0.0f},
  };
  for (const Case& c : cases) {
    Mesh mesh;  // no reserve slots: the hypothesis is the whole table
    const std::uint32_t h = add_node(mesh, NodeRole::compute, NodeClass::hypothesis, 0.8f);
    mesh.state[h] = c.state;
    mesh.energy_available = c.available;
    mesh_cycle(mesh);
    // The node's own upkeep comes on top of the hypothesis part: 0.0016 plus 0.0009 * 0.8 =
    // 0.00232 when active, but 15% of the base and no activation share when inhibited.
    const float node = c.state == NodeState::inhibited ? 0.15f * 0.0016f : 0.0016f + 0.0009f * 0.8f;
    EXPECT_EQ(mesh.energy_used, c.want_hypotheses + node) << c.available;
  }
}

TEST(MeshCycle, ActivationDecaysPerVisitAndColdNodesWaitForTheSweep) {
  Mesh mesh = create_mesh();
  while (mesh.nodes.size() < 100) add_node(mesh, 0.0f);
  const std::uint32_t hot = 40;
  const std::uint32_t cold = 70;
  // Replaces the queue that add_node filled, so that slot 70 can be reached by the sweep alone.
  mesh.hot_queue.assign({hot});
  mesh.activation[hot] = 0.3f;
  mesh.activation[cold] = 0.3f;
  mesh.nodes[cold].fatigue = 0.5f;
  float hot_expected = 0.3f;
  int cold_visits = 0;
  for (int tick = 1; tick <= 8; ++tick) {
    const float before = mesh.activation[cold];
    mesh_cycle(mesh);
    // One step per tick even on ticks when the sweep also passes slot 40: a node already visited
    // in this tick is not decayed again.
    hot_expected -= 0.0045f;
    ASSERT_EQ(mesh.activation[hot], hot_expected);
    // A change of activation is the sign of a visit. The decay is one flat step per visit, not
    // multiplied by the ticks the node waited.
    if (mesh.activation[cold] != before) {
      ++cold_visits;
      EXPECT_EQ(mesh.activation[cold], before - 0.0045f);
      EXPECT_EQ(mesh.nodes[cold].visited, mesh.tick);
    }
  }
  // A sweep of 32 slots a tick, wrapping at 100, covers 64 to 95 at tick 3 and 60 to 91 at tick 6.
  EXPECT_EQ(cold_visits, 2);  // the sweep passes it at ticks 3 and 6
  EXPECT_FALSE(hot_queue_contains(mesh, cold));
  // Unlike activation, fatigue recovers for the whole time since the last visit, 3 ticks each
  // time. The two subtractions stay separate to round as the two visits do.
  EXPECT_EQ(mesh.nodes[cold].fatigue, (0.5f - 0.0015f * 3.0f) - 0.0015f * 3.0f);
}

TEST(MeshCycle, FatigueRecoveryCountsAtMost1800Ticks) {
  for (const std::uint64_t idle : {100u, 5000u}) {
    Mesh mesh = create_mesh();
    const std::uint32_t i = add_node(mesh, 0.5f);
    mesh.nodes[i].fatigue = 0.9f;
    mesh.nodes[i].visited = 0;
    // The cycle raises the tick to idle before the visit, so the node has then waited exactly idle
    // ticks since visit 0.
    mesh.tick = idle - 1;
    mesh_cycle(mesh);
    // 100 ticks give back 0.15 and leave 0.75; the long wait would give back more than the 0.9
    // there is, and fatigue stops at 0.
    EXPECT_EQ(mesh.nodes[i].fatigue, idle == 100 ? 0.9f - 0.0015f * 100.0f : 0.0f) << idle;
  }
}

// Smallest mesh that can emit: a source and a target, both in the hot queue from creation, with
// the link left to the test. The initializer builds the mesh before the constructor body adds
// nodes to it.
struct Emission {
  Mesh mesh = create_mesh();
  std::uint32_t source;
  std::uint32_t target;

  Emission(float source_activation, float target_activation, NodeRole source_role = NodeRole::memory) {
    source = add_node(mesh, source_role, NodeClass::observation, source_activation);
    target = add_node(mesh, target_activation);
  }
  // The target's change from the emission alone (it decays by one visit first).
  float received(float target_before) const { return mesh.activation[target] - (target_before - 0.0045f); }
};

// Unclamped, the link would carry about 0.9994 * 0.9955 * 0.05 = 0.0497, above the limit of 0.035.
// The check that the gain is near 1 shows that the limit, not a weak gain, sets the result.
TEST(MeshCycle, EmissionOfAFullNodeIsClampedAtTheLinkLimit) {
  Emission e(1.0f, 0.0f);
  add_link(e.mesh, e.source, e.target, LinkKind::causality, 1.0f);
  mesh_cycle(e.mesh);
  EXPECT_GT(e.mesh.pressure.gain, 0.999f);
  EXPECT_EQ(e.mesh.activation[e.target], 0.035f);
  EXPECT_EQ(e.mesh.excited[e.target], 1u);
  EXPECT_EQ(e.mesh.nodes[e.target].touched, 1u);
  const MeshLink& link = e.mesh.links[0];
  EXPECT_EQ(e.mesh.link_weight[0], 1.0f);  // decayed, then reinforced by use back to the top
  // Each use of a link adds 0.0008 to its trust and stamps it with the current tick, which
  // restarts the age that pruning looks at.
  EXPECT_EQ(link.trust, 0.5f + 0.0008f);
  EXPECT_EQ(link.touched, 1u);
  // Below the active threshold the target leaves the hot queue; the source stays.
  EXPECT_THAT(e.mesh.hot_queue, ElementsAre(e.source));
}

TEST(MeshCycle, EmissionScalesWithWeightActivationAndGain) {
  Emission e(0.5f, 0.2f);
  add_link(e.mesh, e.source, e.target, LinkKind::causality, 0.5f);
  mesh_cycle(e.mesh);
  const float gain = e.mesh.pressure.gain;
  // Weight and activation enter after their decay for this tick, so upkeep of both comes before
  // emission. The product is about 0.4994 * 0.4955 * 0.05 = 0.0124, well under the 0.035 clamp.
  // The factor order matters for the exact comparison below.
  const float change = (0.5f - 0.0006f) * (0.5f - 0.0045f) * 1.0f * 0.05f * (1.0f * gain);
  EXPECT_EQ(e.mesh.activation[e.target], 0.2f - 0.0045f + change);
  EXPECT_NEAR(change, 0.0125f * gain, 0.0002f);  // both ends decayed a little first
}

TEST(MeshCycle, EachLinkKindCarriesItsShare) {
  auto change_for = [](LinkKind kind) {
    // Half weight and half activation keep every kind below the clamp, where the shares stay
    // proportional; a target at 0.5 leaves room for the negative kinds to pull it down.
    Emission e(0.5f, 0.5f);
    add_link(e.mesh, e.source, e.target, kind, 0.5f);
    mesh_cycle(e.mesh);
    return e.received(0.5f);
  };
  const float causality = change_for(LinkKind::causality);
  const struct {
    LinkKind kind;
    float factor;
  } kinds[] = {{LinkKind::contradiction, -0.75f}, {LinkKind::replacement, 0.45f}, {LinkKind::membership, 0.35f},
               {LinkKind::corroboration, 0.8f},   {LinkKind::refutation, -0.7f},  {LinkKind::sequence, 0.7f}};
  for (const auto& k : kinds) {
    // Near equality is needed because each change is a small difference of floats around 0.5. As
    // an example, membership brings about 0.35 * 0.0124 = 0.0043, and contradiction takes away
    // about 0.0093.
    EXPECT_NEAR(change_for(k.kind), k.factor * causality, 2e-7) << link_kind_word(k.kind);
  }
}

TEST(MeshCycle, GateEmitsFromPointSixAsIfFullyActive) {
  // Both values lie above the ordinary emission threshold of about 0.22, so the silence at 0.59
  // comes from the gate's own limit.
  for (const float activation : {0.59f, 0.6f}) {
    Emission e(activation, 0.0f, NodeRole::gate);
    // With the usual visit, 0.6 would fall to 0.5955 before emission and miss the limit under
    // test. The first cycle runs as tick 1, hence the value.
    e.mesh.nodes[e.source].visited = 1;  // already visited this tick: no decay before it emits
    add_link(e.mesh, e.source, e.target, LinkKind::causality, 0.4f);
    mesh_cycle(e.mesh);
    // The activation factor is 1.0 and not 0.6: once open, a gate sends at full strength, about
    // 0.3994 * 0.05 = 0.02.
    const float want =
        activation < 0.6f ? 0.0f : (0.4f - 0.0006f) * 1.0f * 1.0f * 0.05f * (1.0f * e.mesh.pressure.gain);
    EXPECT_EQ(e.mesh.activation[e.target], want) << activation;
  }
}

TEST(MeshCycle, InhibitedAndColdNodesNeitherEmitNorReceive) {
  Emission e(1.0f, 0.5f);
  e.mesh.state[e.target] = NodeState::inhibited;
  add_link(e.mesh, e.source, e.target, LinkKind::causality, 1.0f);
  const std::uint32_t cold = add_node(e.mesh, 1.0f);
  const std::uint32_t other = add_node(e.mesh, 0.0f);
  add_link(e.mesh, cold, other, LinkKind::causality, 1.0f);
  // Leaves the cold node out although its activation is 1.0: emission depends on being in the
  // queue, not on activation alone.
  e.mesh.hot_queue.assign({e.source, e.target});
  mesh_cycle(e.mesh);
  // Exactly 0.5 means that the inhibited node did not decay either.
  EXPECT_EQ(e.mesh.activation[e.target], 0.5f);
  EXPECT_EQ(e.mesh.links[0].touched, 1u);  // the link still carried the emission
  EXPECT_EQ(e.mesh.activation[other], 0.0f);
  EXPECT_EQ(e.mesh.links[1].touched, 0u);
}

TEST(MeshCycle, HypothesisOnThinEvidenceRisesByATenthAtMostCapPerTick) {
  struct Source {
    NodeClass node_class;
    std::string_view owner;
    float activation;
    float weight;
  };
  struct Case {
    const char* name;
    std::vector<Source> sources;
    bool capped;
  } cases[] = {
      {"one organ", {{NodeClass::observation, "organe", 1.0f, 0.5f}}, true},
      {"one organ, many nodes",
       {{NodeClass::observation, "organe", 1.0f, 1.0f},
        {NodeClass::observation, "organe", 1.0f, 1.0f},
        {NodeClass::observation, "organe", 1.0f, 1.0f}},
       true},
      {"two organs",
       {{NodeClass::observation, "organe", 1.0f, 0.5f}, {NodeClass::observation, "reseau", 1.0f, 0.5f}},
       false},
      {"sibling hypotheses only",
       {{NodeClass::hypothesis, "hypothese", 1.0f, 1.0f}, {NodeClass::hypothesis, "doute", 1.0f, 1.0f}},
       true},
      {"organ and resonant sibling",
       {{NodeClass::observation, "organe", 1.0f, 0.5f}, {NodeClass::hypothesis, "hypothese", 0.7f, 0.5f}},
       false},
      {"organ and quiet sibling",
       {{NodeClass::observation, "organe", 1.0f, 0.5f}, {NodeClass::hypothesis, "hypothese", 0.5f, 0.5f}},
       true},
  };
  for (const Case& c : cases) {
    // The same emissions into an observation node measure what the hypothesis is sent.
    float sent = 0.0f;
    float received = 0.0f;
    // The observation run takes the same links with no evidence rule, so its result is the
    // unthrottled sum. Both targets start at 0, which makes the final activation equal to what was
    // received.
    for (const NodeClass target_class : {NodeClass::observation, NodeClass::hypothesis}) {
      Mesh mesh = create_mesh();
      const std::uint32_t target = add_node(mesh, NodeRole::compute, target_class, 0.0f);
      for (const Source& s : c.sources) {
        const std::uint32_t source = add_node(mesh, NodeRole::memory, s.node_class, s.activation, s.owner);
        add_link(mesh, source, target, LinkKind::corroboration, s.weight);
      }
      mesh_cycle(mesh);
      (target_class == NodeClass::hypothesis ? received : sent) = mesh.activation[target];
    }
    if (c.capped) {
      EXPECT_NEAR(received, std::min(0.1f * sent, 0.0035f), 1e-9) << c.name;
      EXPECT_LE(received, 0.0035f) << c.name;
    } else {
      EXPECT_EQ(received, sent) << c.name;
    }
  }
}

// Separate limits for falling and climbing keep the regime from flickering near a boundary. Ample
// is kept at 70% and lost at 69%, but nominal needs more than 72% to regain it and has it at 74%.
// A fall can cross several regimes in one tick, as from ample to critical at 10%, while critical
// at 90% climbs just to frugal.
TEST(MeshCycle, RegimeFallsAtOnceAndClimbsOneStepPastAHigherRatio) {
  struct Case {
    MeshRegime from;
    float available;  // of a capacity of 100
    MeshRegime to;
  } cases[] = {
      {MeshRegime::nominal, 72.0f, MeshRegime::nominal},   {MeshRegime::nominal, 74.0f, MeshRegime::ample},
      {MeshRegime::ample, 70.0f, MeshRegime::ample},       {MeshRegime::ample, 69.0f, MeshRegime::nominal},
      {MeshRegime::ample, 10.0f, MeshRegime::critical},    {MeshRegime::critical, 90.0f, MeshRegime::frugal},
      {MeshRegime::critical, 21.0f, MeshRegime::critical}, {MeshRegime::critical, 22.0f, MeshRegime::frugal},
      {MeshRegime::frugal, 43.0f, MeshRegime::frugal},     {MeshRegime::frugal, 44.0f, MeshRegime::nominal},
      {MeshRegime::frugal, 17.0f, MeshRegime::critical},   {MeshRegime::nominal, 39.0f, MeshRegime::frugal},
      {MeshRegime::nominal, 40.0f, MeshRegime::nominal},
  };
  for (const Case& c : cases) {
    Mesh mesh;  // no slots, no regeneration: the ratio is exactly what the case gives
    mesh.regen_rate = 0.0f;
    mesh.energy_capacity = 100.0f;
    mesh.energy_available = c.available;
    mesh.regime = c.from;
    mesh_cycle(mesh);
    EXPECT_EQ(mesh.regime, c.to) << mesh_regime_word(c.from) << " at " << c.available;
  }

  // Full energy from the start, yet ample takes three ticks; the fourth shows that it then holds.
  Mesh climbing;
  climbing.regime = MeshRegime::critical;
  std::vector<MeshRegime> seen;
  for (int i = 0; i < 4; ++i) {
    mesh_cycle(climbing);
    seen.push_back(climbing.regime);
  }
  EXPECT_THAT(seen, ElementsAre(MeshRegime::frugal, MeshRegime::nominal, MeshRegime::ample, MeshRegime::ample));

  // With no capacity, both the energy ratio and the load would divide by zero; the expected result
  // is the critical regime and a load of 0.
  Mesh empty;
  empty.energy_capacity = 0.0f;
  empty.energy_available = 0.0f;
  mesh_cycle(empty);
  EXPECT_EQ(empty.regime, MeshRegime::critical);
  EXPECT_EQ(empty.pressure.load, 0.0f);
}

TEST(MeshCycle, DeadLinksArePrunedOnlyInBatches) {
  // Pruning waits for 16 dead links or a large enough share of the table: 15 of 100 wait and 16
  // go, while in a table of 15 links 3 dead ones are enough and 2 are not.
  struct Case {
    int links;
    int dead;
    bool pruned;
  } cases[] = {{100, 15, false}, {100, 16, true}, {15, 3, true}, {15, 2, false}, {40, 0, false}};
  for (const Case& c : cases) {
    Mesh mesh = create_mesh();
    const std::uint32_t a = add_node(mesh, 0.0f);
    const std::uint32_t b = add_node(mesh, 0.0f);
    mesh.tick = 5000;
    // Fresh excitation keeps both ends from being forgotten for their age, which would mix other
    // effects into the link counts.
    mesh.excited[a] = mesh.excited[b] = mesh.tick;
    // The integer quotient steps up c.dead times over the loop, and a link is dead where it steps:
    // 3 of 15 gives links 4, 9 and 14.
    for (int i = 0; i < c.links; ++i) {
      // c.dead links spread among the live ones, from both ends.
      const bool dead = i * c.dead / c.links != (i + 1) * c.dead / c.links;
      add_link(mesh, i % 2 ? a : b, i % 2 ? b : a, LinkKind::causality, dead ? 0.0f : 1.0f, dead ? 0 : mesh.tick);
    }
    mesh_cycle(mesh);
    const std::size_t remaining = c.pruned ? c.links - c.dead : c.links;
    EXPECT_EQ(mesh.links.size(), remaining) << c.links << "/" << c.dead;
    EXPECT_EQ(mesh.links_pruned, c.pruned ? static_cast<std::uint64_t>(c.dead) : 0u);
    // Recovered energy is 0.003 for each pruned link.
    EXPECT_EQ(mesh.energy_recovered, c.pruned ? 0.003f * static_cast<float>(c.dead) : 0.0f);
    if (c.pruned) {
      // The dead links were the ones laid with touched at 0, so any zero left over is a link that
      // should have gone.
      for (const MeshLink& link : mesh.links) EXPECT_NE(link.touched, 0u);
    }
    // Removing links changes positions in the table, so the indexes in outgoing must be rewritten
    // with it.
    expect_outgoing_consistent(mesh);
  }
}

TEST(MeshCycle, ALinkIsDeadOnlyAtZeroWeightAfter1801UntouchedTicksAndWithoutProtectedEnds) {
  struct Case {
    const char* name;
    std::uint64_t age;
    float weight;
    std::uint16_t end_flags;
    bool pruned;
  } cases[] = {
      {"dead", 1801, 0.0f, 0, true},
      {"too recent", 1800, 0.0f, 0, false},
      {"still weighs", 1801, 0.001f, 0, false},  // keeps a little weight after this tick's decay
      {"protected end", 1801, 0.0f, kFlagProtected, false},
      {"hex-bound end", 1801, 0.0f, kFlagHexBound, false},
  };
  for (const Case& c : cases) {
    Mesh mesh = create_mesh();
    const std::uint32_t a = add_node(mesh, 0.0f);
    const std::uint32_t b = add_node(mesh, 0.0f);
    // Flags go on one end alone: a single protected or hex-bound end is enough to keep the link.
    mesh.nodes[b].flags = c.end_flags;
    mesh.tick = 10'000;
    // 16 identical links reach the batch size, so whether they are pruned depends on the dead test
    // alone. The cycle runs at tick 10001, so age 1801 means last touched at 8200.
    for (int i = 0; i < 16; ++i) add_link(mesh, a, b, LinkKind::sequence, c.weight, mesh.tick + 1 - c.age);
    mesh_cycle(mesh);
    EXPECT_EQ(mesh.links.empty(), c.pruned) << c.name;
  }
}

TEST(MeshCycle, CriticalRegimeReleasesAtMostThreeSlotsATick) {
  Mesh mesh = create_mesh();
  std::vector<std::uint32_t> freed;
  for (int i = 0; i < 4; ++i) freed.push_back(add_node(mesh, 0.0f));
  for (const std::uint32_t i : freed) ASSERT_TRUE(free_node(mesh, i));
  // The 30 reserve slots plus the 4 just freed; release may take the surplus but not the reserve.
  ASSERT_EQ(mesh.free_slots.size(), 34u);
  // No energy and no regeneration hold the mesh in the critical regime through all three cycles.
  mesh.regen_rate = 0.0f;
  mesh.energy_available = 0.0f;
  mesh.hot_queue.clear();

  mesh_cycle(mesh);
  EXPECT_EQ(mesh.regime, MeshRegime::critical);
  EXPECT_EQ(mesh.free_slots.size(), 31u);
  // Added term by term to match the rounding of three separate releases. The field covers one
  // tick: it is back to 0 in the last cycle, which releases nothing.
  EXPECT_EQ(mesh.energy_recovered, 0.003f + 0.003f + 0.003f);
  // Slots are released from the end of the free list, the last freed first. They stay in the node
  // table as empty entries, and their indexes wait here for reuse.
  EXPECT_THAT(mesh.released_slots, ElementsAre(freed[3], freed[2], freed[1]));
  for (const std::uint32_t i : mesh.released_slots) {
    EXPECT_EQ(mesh.state[i], NodeState::empty);
    EXPECT_EQ(mesh.nodes[i].flags, 0);
  }
  mesh_cycle(mesh);
  EXPECT_EQ(mesh.free_slots.size(), 30u);
  mesh_cycle(mesh);
  EXPECT_EQ(mesh.free_slots.size(), 30u);
  EXPECT_EQ(mesh.released_slots.size(), 4u);
  EXPECT_EQ(mesh.energy_recovered, 0.0f);
}

TEST(MeshCycle, ReleasedSlotsAreTakenBeforeTheTableGrows) {
  Mesh mesh = create_mesh();
  const std::uint32_t a = add_node(mesh, 0.0f);
  const std::uint32_t b = add_node(mesh, 0.0f);
  const std::uint32_t c = add_node(mesh, 0.0f);
  add_link(mesh, a, b, LinkKind::causality, 1.0f);
  add_link(mesh, c, a, LinkKind::causality, 1.0f);
  // Makes 31 free slots, one above the reserve, so the critical cycle below releases exactly this
  // one.
  ASSERT_TRUE(free_node(mesh, a));
  mesh.energy_available = 0.0f;
  mesh.regen_rate = 0.0f;
  mesh_cycle(mesh);
  ASSERT_THAT(mesh.released_slots, ElementsAre(a));

  mesh.energy_available = 120.0f;
  const NodeCreation made = create_node(mesh, "later", "test");
  // The released index is reused and the table stays at 33. The 30 reserve slots are still free,
  // but neither creation in this test takes one.
  EXPECT_EQ(made.index, a);
  EXPECT_EQ(mesh.nodes.size(), 33u);
  EXPECT_TRUE(mesh.released_slots.empty());
  // Neither the link from the old node nor the link into it survives, so the new occupant does not
  // inherit them.
  EXPECT_TRUE(mesh.links.empty());
  EXPECT_EQ(mesh.nodes[a].flags, 0);
  EXPECT_EQ(mesh.role[a], NodeRole::memory);
  // With nothing released, a new slot is appended as usual.
  EXPECT_EQ(create_node(mesh, "next", "test").index, 33u);
}

TEST(MeshCycle, ForgettingActsByRegimeScoreAndInhibitionTime) {
  enum class Want { kept, inhibited, freed };
  // Ample and nominal inhibit at a score of 1.93; ample frees after 7200 inhibited ticks, nominal
  // not even after 100,000. Frugal inhibits already at 1.197 and frees after 1800 ticks, but needs
  // a higher score for that, since 1.197 is not enough after 5000. Critical frees at 0.83 with no
  // inhibition first, and keeps a node at 0.799.
  struct Case {
    MeshRegime regime;
    std::uint64_t age;  // ticks since excitation; score = 0.28 + 0.55 * min(age / 1800, 3)
    // No value means the node is not inhibited at the start, which differs from 0, inhibited just
    // now.
    std::optional<std::uint64_t> inhibited_for;
    Want want;
  } cases[] = {
      {MeshRegime::ample, 5400, std::nullopt, Want::inhibited},  // score 1.93
      {MeshRegime::ample, 3000, std::nullopt, Want::kept},       // score 1.197
      {MeshRegime::ample, 5400, 7199, Want::kept},
      {MeshRegime::ample, 5400, 7200, Want::freed},
      {MeshRegime::nominal, 5400, std::nullopt, Want::inhibited},
      {MeshRegime::nominal, 5400, 100'000, Want::kept},
      {MeshRegime::frugal, 3000, std::nullopt, Want::inhibited},
      {MeshRegime::frugal, 1800, std::nullopt, Want::kept},  // score 0.83
      {MeshRegime::frugal, 5400, 1800, Want::freed},
      {MeshRegime::frugal, 5400, 1799, Want::kept},
      {MeshRegime::frugal, 3000, 5000, Want::kept},
      {MeshRegime::critical, 1800, std::nullopt, Want::freed},
      {MeshRegime::critical, 1800, 0, Want::freed},
      {MeshRegime::critical, 1700, std::nullopt, Want::kept},  // score 0.799
  };
  // Indexed by regime from ample to critical. Each ratio lies inside its regime's band, so the
  // cycle does not change the regime before it forgets.
  const float ratio[] = {1.0f, 0.6f, 0.3f, 0.1f};
  for (const Case& c : cases) {
    Mesh mesh = create_mesh();  // 31 slots: one sweep covers them all, quota 1
    const std::uint32_t i = add_node(mesh, 0.0f);
    MeshNode& node = mesh.nodes[i];
    node.weight = 1.0f;
    mesh.regen_rate = 0.0f;
    mesh.regime = c.regime;
    mesh.energy_available = 120.0f * ratio[static_cast<int>(c.regime)];
    mesh.tick = 100'000;
    mesh.excited[i] = mesh.tick + 1 - c.age;
    if (c.inhibited_for) {
      mesh.state[i] = NodeState::inhibited;
      // Inhibition time is counted from the touched field.
      node.touched = mesh.tick + 1 - *c.inhibited_for;
    }
    mesh_cycle(mesh);
    ASSERT_EQ(mesh.regime, c.regime);
    // A node that was inhibited beforehand and still is counts as kept; the inhibited result is
    // for nodes this cycle inhibited.
    Want got = Want::kept;
    if (mesh.role[i] == NodeRole::free) {
      got = Want::freed;
    } else if (mesh.state[i] == NodeState::inhibited && !c.inhibited_for) {
      got = Want::inhibited;
    }
    EXPECT_EQ(got, c.want) << mesh_regime_word(c.regime) << " age " << c.age << " inhibited "
                           << c.inhibited_for.value_or(0);
  }
}

// The cursor starts at 30, so the sweep covers the added nodes, 30 to 61. With excitation at 0
// their ages are past the score's cap, so they tie, except for the hypothesis at 50, which scores
// higher. It takes one of the 3 places, and the first two unprotected nodes in sweep order, 30 and
// 32, take the others.
TEST(MeshCycle, ForgettingTakesTheHighestScoresInSweepOrderUpToTheQuota) {
  Mesh mesh = create_mesh();
  while (mesh.nodes.size() < 62) add_node(mesh, 0.0f);  // quota 3
  mesh.regen_rate = 0.0f;
  mesh.energy_available = 5.0f;
  mesh.regime = MeshRegime::critical;
  mesh.sweep_cursor = 30;
  mesh.tick = 100'000;
  for (std::uint32_t i = 30; i < 62; ++i) mesh.excited[i] = 0;
  mesh.node_class[50] = NodeClass::hypothesis;  // forgotten first
  mesh.nodes[31].flags = kFlagProtected;        // never a candidate
  mesh_cycle(mesh);
  std::vector<std::uint32_t> freed;
  // Scans by index, so the expected list is in slot order, not in the order of forgetting.
  for (std::uint32_t i = 30; i < 62; ++i) {
    if (mesh.role[i] == NodeRole::free) freed.push_back(i);
  }
  EXPECT_THAT(freed, ElementsAre(30u, 32u, 50u));
  EXPECT_EQ(mesh.nodes_recycled, 3u);
}

// Two hot nodes with 200 and 100 links: 256 of them carry each tick; the small node is never starved, the large
// one goes round its links.
TEST(MeshCycle, ASaturatedBudgetIsSharedAndACutNodeResumesWhereItStopped) {
  Mesh mesh = create_mesh();
  const std::uint32_t hub = add_node(mesh, 1.0f);
  const std::uint32_t small = add_node(mesh, 1.0f);
  const std::uint32_t target = add_node(mesh, 0.0f);
  for (int i = 0; i < 200; ++i) add_link(mesh, hub, target, LinkKind::membership, 0.2f);
  for (int i = 0; i < 100; ++i) add_link(mesh, small, target, LinkKind::membership, 0.2f);
  mesh.hot_queue.assign({hub, small});
  // Counts the links of a range stamped with the current tick, that is, those that carried an
  // emission in the last cycle.
  auto carried = [&mesh](std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i) n += mesh.links[i].touched == mesh.tick ? 1 : 0;
    return n;
  };
  // After the small node's 100 links, 156 of the 256 remain for the hub. It carries 0 to 155, then
  // 156 to 199 and 0 to 111, so the third tick starts at 112.
  for (const std::size_t hub_from : {0u, 156u, 112u}) {  // the first hub link carried at each tick
    mesh.activation[hub] = mesh.activation[small] = 1.0f;
    mesh_cycle(mesh);
    EXPECT_EQ(carried(200, 300), 100u) << "every link of the small node, every tick";
    EXPECT_EQ(carried(0, 200), 156u);
    EXPECT_EQ(mesh.links[hub_from].touched, mesh.tick) << hub_from;
    // Adding 199 modulo 200 steps back one link, to the last in this tick's round, which 156 links
    // cannot reach.
    EXPECT_NE(mesh.links[(hub_from + 199) % 200].touched, mesh.tick) << "the link before the start waits";
  }
}

// Active follows activation whatever the age; a quiet node is loaded up to an age of 1800 and
// stale from 1801. An empty label makes a node empty, while nodes already empty or inhibited keep
// their state.
TEST(MeshCycle, NodeStatesFollowActivationAndAge) {
  struct Case {
    NodeState state;
    float activation;
    std::uint64_t age;
    const char* label;
    NodeState want;
    // The large ticks check that the age is an unsigned 64-bit difference: around 2^63 the two
    // times lie on either side of the signed limit, and at the top an age of UINT64_MAX puts the
    // excitation at tick 0.
    std::uint64_t tick = 10'000;  // before the cycle
  } cases[] = {
      {NodeState::loaded, 0.3f, 0, "n", NodeState::active},
      {NodeState::active, 0.1f, 1800, "n", NodeState::loaded},
      {NodeState::active, 0.1f, 1801, "n", NodeState::stale},
      {NodeState::processing, 0.1f, 0, "", NodeState::empty},
      {NodeState::empty, 0.1f, 0, "n", NodeState::empty},
      {NodeState::inhibited, 0.9f, 5000, "n", NodeState::inhibited},
      // The age holds across the whole range of ticks, up to the last.
      {NodeState::loaded, 0.1f, 1800, "n", NodeState::loaded, (1ull << 63) + 900},
      {NodeState::loaded, 0.1f, 1801, "n", NodeState::stale, (1ull << 63) + 900},
      {NodeState::loaded, 0.1f, 1800, "n", NodeState::loaded, UINT64_MAX - 1},
      {NodeState::loaded, 0.1f, UINT64_MAX, "n", NodeState::stale, UINT64_MAX - 1},
  };
  for (const Case& c : cases) {
    Mesh mesh = create_mesh();
    // Adds back what the visit will take, so the state step sees the activation of the case.
    const std::uint32_t i = add_node(mesh, c.activation + 0.0045f);
    MeshNode& node = mesh.nodes[i];
    mesh.state[i] = c.state;
    node.label = c.label;
    mesh.tick = c.tick;
    mesh.excited[i] = mesh.tick + 1 - c.age;
    node.touched = mesh.tick + 1;  // not inhibited long enough to be forgotten
    node.flags |= kFlagProtected;  // nor forgotten when long unexcited: only the state step acts
    mesh_cycle(mesh);
    EXPECT_EQ(mesh.state[i], c.want) << node_state_word(c.state) << " " << c.activation << " " << c.age;
  }
  Mesh mesh = create_mesh();
  mesh.activation[3] = 0.5f;
  mesh_cycle(mesh);
  EXPECT_EQ(mesh.state[3], NodeState::empty);  // free slots keep their state
}

TEST(MeshCycle, HotQueueIsCutToItsNewest96AndKeepsOnlyActiveNodes) {
  Mesh mesh = create_mesh();
  std::vector<std::uint32_t> nodes;
  for (int i = 0; i < 100; ++i) nodes.push_back(add_node(mesh, 0.5f));
  mesh.activation[nodes[50]] = 0.15f;  // falls below the threshold on its visit
  mesh_cycle(mesh);
  // Measured on all 100 queued nodes, before the cut to 96, so saturation can exceed 1; here it
  // raises the emission threshold to about 0.43.
  EXPECT_EQ(mesh.pressure.saturation, 100.0f / 96.0f);
  EXPECT_EQ(mesh.pressure.emission_threshold, 0.22f + 0.2f * (100.0f / 96.0f));
  // The cut drops the four oldest, nodes[0] to nodes[3], and the node that went quiet leaves
  // afterwards: 96 - 1 = 95.
  ASSERT_EQ(mesh.hot_queue.size(), 95u);
  EXPECT_EQ(mesh.hot_queue.front(), nodes[4]);
  EXPECT_FALSE(hot_queue_contains(mesh, nodes[50]));
  // This node sits in slot 32, after the 30 reserve slots and two others, just past a first sweep
  // of 32 slots.
  EXPECT_EQ(mesh.activation[nodes[2]], 0.5f);  // cut before the visits (and not swept)
}

}  // namespace
}  // namespace quorv::substrate
