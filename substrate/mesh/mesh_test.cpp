/*
 * Checks the mesh's operations one at a time, without running a cycle: creating and freeing nodes,
 * linking them, exciting them and writing the lock node. Each test builds its own mesh, often sets
 * the energy or the tick by hand to reach a boundary, then reads the node table and the arrays
 * that share its slot numbers. The first thirty slots are a free reserve, so the first node made
 * lands on index 30. Floats are compared exactly, so expected values repeat the arithmetic in the
 * same order.
 */
#include "substrate/mesh/mesh.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

namespace quorv::substrate {
namespace {

using ::testing::ElementsAre;

// Outgoing lists hold link numbers, not node numbers. Comparing targets keeps a test valid when
// removing links renumbers those that remain.
std::vector<std::uint32_t> outgoing_targets(const Mesh& mesh, std::uint32_t from) {
  std::vector<std::uint32_t> targets;
  for (const std::uint32_t link : mesh.outgoing[from]) targets.push_back(mesh.links[link].to);
  return targets;
}

TEST(MeshCreation, FreshMeshHoldsThirtyFreeReserveSlots) {
  const Mesh mesh = create_mesh();
  ASSERT_EQ(mesh.nodes.size(), 30u);
  ASSERT_EQ(mesh.outgoing.size(), 30u);
  std::vector<std::uint32_t> expected(30);
  std::iota(expected.begin(), expected.end(), 0u);
  EXPECT_EQ(mesh.free_slots, expected);
  for (std::uint32_t i = 0; i < 30; ++i) {
    const MeshNode& node = mesh.nodes[i];
    EXPECT_EQ(node.index, i);
    EXPECT_EQ(node.flags, kFlagFree);
    EXPECT_EQ(mesh.role[i], NodeRole::free);
    EXPECT_EQ(mesh.state[i], NodeState::empty);
    EXPECT_EQ(mesh.node_class[i], NodeClass::none);
    EXPECT_EQ(node.owner, "substrat");
  }
  EXPECT_EQ(mesh.energy_available, 120.0f);
  EXPECT_EQ(mesh.regime, MeshRegime::ample);
  EXPECT_EQ(mesh.pressure.gain, 1.0f);
  EXPECT_EQ(mesh.pressure.emission_threshold, 0.22f);
}

// The thirty free slots are a reserve: a creation with no more than thirty free appends a slot
// rather than take one of them.
TEST(MeshCreation, FirstNodeTakesANewSlotAtThirty) {
  Mesh mesh = create_mesh();
  mesh.tick = 7;
  const NodeCreation made = create_node(mesh, "svchost.exe", "processus");
  ASSERT_TRUE(made.created);
  EXPECT_EQ(made.index, 30u);
  ASSERT_EQ(mesh.nodes.size(), 31u);
  ASSERT_EQ(mesh.outgoing.size(), 31u);
  const MeshNode& node = mesh.nodes[30];
  EXPECT_EQ(node.label, "svchost.exe");
  EXPECT_EQ(node.owner, "processus");
  EXPECT_EQ(mesh.role[30], NodeRole::memory);
  EXPECT_EQ(mesh.node_class[30], NodeClass::observation);
  EXPECT_EQ(mesh.state[30], NodeState::loaded);
  EXPECT_EQ(node.weight, 0.9f);
  EXPECT_EQ(mesh.activation[30], 0.35f);
  EXPECT_EQ(node.created, 7u);
  EXPECT_EQ(mesh.excited[30], 7u);
  EXPECT_EQ(node.flags, 0);
  // The expected value repeats the subtraction in float, so that it rounds as the code's does and
  // exact equality holds.
  EXPECT_EQ(mesh.energy_available, 120.0f - 0.012f);
  EXPECT_EQ(mesh.energy_used, 0.012f);
  EXPECT_EQ(mesh.nodes_created, 1u);
  EXPECT_THAT(mesh.hot_queue, ElementsAre(30u));
  EXPECT_EQ(mesh.free_slots.size(), 30u);
}

TEST(MeshCreation, NewSlotsStopWhenLessThanFortyPercentWouldRemain) {
  Mesh mesh = create_mesh();
  std::uint64_t made = 0;
  while (create_node(mesh, "n", "test").created) ++made;
  EXPECT_EQ(mesh.nodes.size(), 30 + made);
  // At 0.012 a node, going from 120 down to 48 pays for about 6000 nodes; 5900 leaves room for
  // accumulated float rounding.
  EXPECT_GT(made, 5900u);
  // The refused creation spent and gave back the same 0.012 within the tick.
  const float before = mesh.energy_available;
  mesh.energy_used = mesh.energy_recovered = 0.0f;
  EXPECT_FALSE(create_node(mesh, "n", "test").created);
  // The rule looks at what would remain after paying: 48 is 0.4 of the 120 capacity.
  EXPECT_LT((before - 0.012f) / 120.0f, 0.4f);
  EXPECT_GE(before, 48.0f - 0.012f);
  EXPECT_EQ(mesh.energy_used, 0.012f);
  EXPECT_EQ(mesh.energy_recovered, 0.012f);
  // Taking 0.012 off and adding it back need not restore the same float, so both steps are
  // repeated.
  EXPECT_EQ(mesh.energy_available, std::min(before - 0.012f + 0.012f, 120.0f));
  EXPECT_EQ(mesh.nodes_created, made);
}

TEST(MeshCreation, BoundaryOfTheNewSlotRule) {
  struct Case {
    float available;
    bool created;
  } cases[] = {{60.0f, true}, {48.1f, true}, {48.0f, false}, {20.0f, false}};
  for (const Case& c : cases) {
    Mesh mesh = create_mesh();
    mesh.energy_available = c.available;
    EXPECT_EQ(create_node(mesh, "n", "test").created, c.created) << c.available;
    EXPECT_EQ(mesh.nodes.size(), c.created ? 31u : 30u);
  }
  // Here the fee itself, 0.012, is out of reach, so the forty percent rule does not come into
  // play.
  Mesh poor = create_mesh();
  poor.energy_available = 0.011f;
  EXPECT_FALSE(create_node(poor, "n", "test").created);
  EXPECT_EQ(poor.energy_used, 0.0f);  // too poor even to try: nothing spent, nothing given back
  EXPECT_EQ(poor.energy_recovered, 0.0f);
  EXPECT_EQ(poor.energy_available, 0.011f);
}

// Two frees raise the free list from 30 to 32. Only the surplus over 30 is handed out, from the
// back, so b goes before a.
TEST(MeshCreation, FreedSlotsAboveTheReserveAreReusedLastFirst) {
  Mesh mesh = create_mesh();
  const std::uint32_t a = create_node(mesh, "a", "test").index;
  const std::uint32_t b = create_node(mesh, "b", "test").index;
  ASSERT_TRUE(free_node(mesh, a));
  ASSERT_TRUE(free_node(mesh, b));
  EXPECT_EQ(create_node(mesh, "c", "test").index, b);
  EXPECT_EQ(create_node(mesh, "d", "test").index, a);
  EXPECT_EQ(mesh.nodes[a].label, "d");
  EXPECT_EQ(mesh.nodes[a].flags, 0);
  EXPECT_EQ(create_node(mesh, "e", "test").index, 32u);  // back to 30 free: a new slot
}

// Freeing b takes away the links that start or end there, three of the four, even when the other
// end is protected; only a to c is left.
TEST(MeshFreeing, AFreedSlotTakesNoPartInTheMesh) {
  Mesh mesh = create_mesh();
  const std::uint32_t a = create_node(mesh, "a", "test").index;
  const std::uint32_t b = create_node(mesh, "b", "fichiers").index;
  const std::uint32_t c = create_node(mesh, "c", "test").index;
  mesh.nodes[a].flags |= kFlagProtected;  // a protected hub keeps its other links for ever
  ASSERT_TRUE(link_nodes(mesh, a, b, LinkKind::causality, 0.5f));
  ASSERT_TRUE(link_nodes(mesh, b, c, LinkKind::sequence, 0.5f));
  ASSERT_TRUE(link_nodes(mesh, a, c, LinkKind::corroboration, 0.5f));
  ASSERT_TRUE(link_nodes(mesh, c, b, LinkKind::refutation, 0.5f));
  ASSERT_TRUE(free_node(mesh, b));
  EXPECT_EQ(mesh.nodes[b].owner, "substrat");
  ASSERT_EQ(mesh.links.size(), 1u);
  EXPECT_EQ(mesh.links[0].from, a);
  EXPECT_EQ(mesh.links[0].to, c);
  // This was the third link made and is now number 0, so a link number must not be kept across a
  // free.
  EXPECT_EQ(mesh.links[0].kind, LinkKind::corroboration);
  EXPECT_THAT(outgoing_targets(mesh, a), ElementsAre(c));
  EXPECT_TRUE(mesh.outgoing[b].empty());
  EXPECT_TRUE(mesh.outgoing[c].empty());
  EXPECT_EQ(mesh.links_created, 4u);
  // links_pruned counts the cycle's removals of dead links, not links lost with a freed node.
  EXPECT_EQ(mesh.links_pruned, 0u);

  // Whoever still holds the freed index can neither link to it nor wake it.
  EXPECT_FALSE(link_nodes(mesh, a, b, LinkKind::causality, 1.0f));
  EXPECT_FALSE(link_nodes(mesh, b, c, LinkKind::causality, 1.0f));
  EXPECT_FALSE(link_nodes(mesh, a, 0, LinkKind::causality, 1.0f)) << "a reserve slot";
  excite_node(mesh, b, 1.0f);
  EXPECT_EQ(mesh.activation[b], 0.0f);
  EXPECT_EQ(mesh.links.size(), 1u);

  const NodeCreation lock = create_node(mesh, "verrou des exceptions x", "verrou");
  ASSERT_EQ(lock.index, b);
  EXPECT_TRUE(mesh.outgoing[b].empty()) << "the new node starts without links";
}

// Weights outside 0 to 1 are clamped: 1.5 becomes 1 and -2 becomes 0.
TEST(MeshCreation, FormsSetRoleClassAndClampedWeight) {
  Mesh mesh = create_mesh();
  const NodeCreation gate = create_typed_node(mesh, NodeRole::gate, NodeClass::none, "porte", 1.5f, "riposte");
  EXPECT_EQ(mesh.role[gate.index], NodeRole::gate);
  EXPECT_EQ(mesh.node_class[gate.index], NodeClass::none);
  EXPECT_EQ(mesh.nodes[gate.index].weight, 1.0f);
  const NodeCreation habit = create_node_from_text(mesh, NodeClass::familiar, "chrome.exe", -2.0f, "habitude");
  EXPECT_EQ(mesh.role[habit.index], NodeRole::memory);
  EXPECT_EQ(mesh.node_class[habit.index], NodeClass::familiar);
  EXPECT_EQ(mesh.nodes[habit.index].weight, 0.0f);
  EXPECT_EQ(mesh.nodes[habit.index].label, "chrome.exe");

  Mesh poor = create_mesh();
  poor.energy_available = 0.0f;
  std::string label = "a label long enough to live on the heap, not in the string";
  EXPECT_FALSE(create_node_from_text(poor, NodeClass::observation, std::move(label), 0.5f, "test").created);
}

// A repeated link adds a quarter of the given weight, capped at 1: 0.5 becomes 0.625, 0.2 becomes
// 0.25, and 0.9 would be 1.125 and stops at 1. Trust ends at 0.5 plus a tenth of the weight.
TEST(MeshLinks, RelinkingReinforcesWithoutSpending) {
  for (const float w : {0.5f, 0.9f, 0.2f}) {
    Mesh mesh = create_mesh();
    const std::uint32_t a = create_node(mesh, "a", "test").index;
    const std::uint32_t b = create_node(mesh, "b", "test").index;
    const float before = mesh.energy_available;
    ASSERT_TRUE(link_nodes(mesh, a, b, LinkKind::causality, w));
    mesh.tick = 5;
    ASSERT_TRUE(link_nodes(mesh, a, b, LinkKind::causality, w));
    ASSERT_EQ(mesh.links.size(), 1u);
    EXPECT_EQ(mesh.link_weight[0], std::min(w + 0.25f * w, 1.0f)) << w;
    EXPECT_EQ(mesh.links[0].trust, 0.5f + 0.1f * w);
    // Relinking moves touched to the current tick but keeps the tick of creation.
    EXPECT_EQ(mesh.links[0].created, 0u);
    EXPECT_EQ(mesh.links[0].touched, 5u);
    EXPECT_EQ(mesh.energy_available, before - 0.004f);
    EXPECT_EQ(mesh.links_created, 1u);
  }
}

TEST(MeshLinks, RefusalsSpendNothing) {
  Mesh mesh = create_mesh();
  const std::uint32_t a = create_node(mesh, "a", "test").index;
  const std::uint32_t b = create_node(mesh, "b", "test").index;
  const float before = mesh.energy_available;
  EXPECT_FALSE(link_nodes(mesh, a, a, LinkKind::causality, 1.0f));
  EXPECT_FALSE(link_nodes(mesh, a, 32, LinkKind::causality, 1.0f));
  EXPECT_FALSE(link_nodes(mesh, 99, a, LinkKind::causality, 1.0f));
  EXPECT_EQ(mesh.energy_available, before);
  EXPECT_TRUE(mesh.links.empty());

  // A hair under the fee is refused; exactly the fee is accepted and leaves 0.
  mesh.energy_available = 0.0039f;
  EXPECT_FALSE(link_nodes(mesh, a, b, LinkKind::causality, 1.0f));
  mesh.energy_available = 0.004f;
  EXPECT_TRUE(link_nodes(mesh, a, b, LinkKind::causality, 2.0f));
  EXPECT_EQ(mesh.link_weight[0], 1.0f);
  EXPECT_EQ(mesh.energy_available, 0.0f);
  // Reinforcement needs no energy; another kind is another link.
  EXPECT_TRUE(link_nodes(mesh, a, b, LinkKind::causality, 0.1f));
  // The energy is now 0, so a link that has to be made new is refused while the reinforcement
  // above went through.
  EXPECT_FALSE(link_nodes(mesh, a, b, LinkKind::contradiction, 0.1f));
}

TEST(MeshExcitation, FatigueDampsAndStatesFollow) {
  struct Case {
    const char* name;
    NodeState state;
    float activation;
    float fatigue;
    float amount;
    float want_activation;
    float want_fatigue;
    NodeState want_state;
  } cases[] = {
      {"tired", NodeState::loaded, 0.35f, 0.9f, 1.0f, 0.35f + (1.0f - 0.9f) * 1.0f, 0.9f, NodeState::active},
      {"fresh", NodeState::loaded, 0.0f, 0.0f, 0.1f, 0.1f, 0.35f * 0.1f, NodeState::loaded},
      {"reaching", NodeState::loaded, 0.05f, 0.0f, 0.1f, 0.05f + 0.1f, 0.35f * 0.1f, NodeState::active},
      {"saturating", NodeState::active, 0.9f, 0.5f, 0.8f, 1.0f, 0.5f + 0.35f * 0.8f, NodeState::active},
      {"inhibited weak", NodeState::inhibited, 0.0f, 0.0f, 0.19f, 0.19f, 0.35f * 0.19f, NodeState::inhibited},
      {"inhibited woken", NodeState::inhibited, 0.0f, 0.0f, 0.2f, 0.2f, 0.35f * 0.2f, NodeState::active},
      {"inhibited woken low", NodeState::inhibited, 0.0f, 0.5f, 0.2f, 0.1f, 0.5f + 0.35f * 0.2f, NodeState::loaded},
      {"negative", NodeState::stale, 0.2f, 0.3f, -1.0f, 0.2f, 0.3f, NodeState::active},
      {"negative low", NodeState::stale, 0.1f, 0.3f, -1.0f, 0.1f, 0.3f, NodeState::stale},
  };
  for (const Case& c : cases) {
    Mesh mesh = create_mesh();
    const std::uint32_t i = create_node(mesh, "n", "test").index;
    // Creation has already queued the node; clearing the queue shows that the excitation itself
    // queues it.
    mesh.hot_queue.clear();
    MeshNode& node = mesh.nodes[i];
    mesh.state[i] = c.state;
    mesh.activation[i] = c.activation;
    node.fatigue = c.fatigue;
    mesh.tick = 40;
    excite_node(mesh, i, c.amount);
    EXPECT_EQ(mesh.activation[i], c.want_activation) << c.name;
    EXPECT_EQ(node.fatigue, c.want_fatigue) << c.name;
    EXPECT_EQ(mesh.state[i], c.want_state) << c.name;
    EXPECT_EQ(node.touched, 40u) << c.name;
    EXPECT_EQ(mesh.excited[i], 40u) << c.name;
    EXPECT_THAT(mesh.hot_queue, ElementsAre(i)) << c.name;
  }
}

TEST(MeshExcitation, JoinsTheHotQueueOnceAndIgnoresUnknownIndexes) {
  Mesh mesh = create_mesh();
  const std::uint32_t i = create_node(mesh, "n", "test").index;
  excite_node(mesh, i, 0.5f);
  excite_node(mesh, i, 0.5f);
  EXPECT_THAT(mesh.hot_queue, ElementsAre(i));
  EXPECT_TRUE(hot_queue_contains(mesh, i));
  EXPECT_FALSE(hot_queue_contains(mesh, 0));
  excite_node(mesh, 31, 1.0f);
  EXPECT_EQ(mesh.nodes.size(), 31u);
  EXPECT_THAT(mesh.hot_queue, ElementsAre(i));
}

TEST(MeshFreeing, ClearsTheNodeAndRefundsOnlyUnprotectedNodes) {
  Mesh mesh = create_mesh();
  const std::uint32_t i = create_typed_node(mesh, NodeRole::reflect, NodeClass::doubt, "doute", 0.5f, "doute").index;
  const std::uint32_t other = create_node(mesh, "x", "test").index;
  ASSERT_TRUE(link_nodes(mesh, i, other, LinkKind::refutation, 0.45f));
  MeshNode& node = mesh.nodes[i];
  // The bit 0x100 survives the freeing while kFlagPerceived is dropped, so the flags are edited,
  // not overwritten.
  node.flags = kFlagPerceived | 0x100;
  node.fatigue = 0.4f;
  mesh.tick = 12;
  mesh.energy_available = 50.0f;
  ASSERT_TRUE(free_node(mesh, i));
  EXPECT_EQ(mesh.role[i], NodeRole::free);
  EXPECT_EQ(mesh.state[i], NodeState::empty);
  EXPECT_EQ(mesh.node_class[i], NodeClass::none);
  EXPECT_TRUE(node.label.empty());
  EXPECT_EQ(node.flags, kFlagFree | 0x100);
  EXPECT_EQ(node.weight, 0.0f);
  EXPECT_EQ(node.fatigue, 0.0f);
  EXPECT_EQ(node.touched, 12u);
  EXPECT_EQ(mesh.free_slots.back(), i);
  EXPECT_EQ(mesh.energy_available, 50.0f + 0.009f);
  EXPECT_EQ(mesh.energy_recovered, 0.009f);
  EXPECT_EQ(mesh.nodes_recycled, 1u);
  EXPECT_TRUE(mesh.links.empty());

  // A second free must fail, or the slot would be on the free list twice and could go to two
  // nodes.
  EXPECT_FALSE(free_node(mesh, i));  // already free
  mesh.nodes[other].flags = kFlagHexBound;
  EXPECT_FALSE(free_node(mesh, other));
  EXPECT_FALSE(free_node(mesh, 500));
  EXPECT_EQ(mesh.nodes_recycled, 1u);

  const std::uint32_t last = create_node(mesh, "y", "test").index;
  mesh.energy_available = 120.0f;
  ASSERT_TRUE(free_node(mesh, last));
  EXPECT_EQ(mesh.energy_available, 120.0f);  // the refund never passes the capacity
}

// The holder is both input and output: it receives the new index, keeps it on a relabel, and is
// emptied when no text is passed.
TEST(MeshVerrou, WritesRelabelsAndFreesTheLockNode) {
  Mesh mesh = create_mesh();
  std::optional<std::uint32_t> holder;
  write_verrou_node(mesh, holder, "abc");
  ASSERT_TRUE(holder.has_value());
  const std::uint32_t index = *holder;
  EXPECT_EQ(mesh.nodes[index].label, "verrou des exceptions abc");
  EXPECT_EQ(mesh.nodes[index].owner, "verrou");
  EXPECT_EQ(mesh.nodes[index].weight, 1.0f);
  EXPECT_EQ(mesh.activation[index], 0.35f);
  EXPECT_EQ(mesh.nodes[index].flags, kFlagProtected);

  const float energy = mesh.energy_available;
  const std::uint64_t created = mesh.nodes_created;
  write_verrou_node(mesh, holder, std::string("def"));
  EXPECT_EQ(holder, index);
  EXPECT_EQ(mesh.nodes[index].label, "verrou des exceptions def");
  EXPECT_EQ(mesh.energy_available, energy);
  EXPECT_EQ(mesh.nodes_created, created);

  // With no text, the protected node is freed all the same and its slot keeps just the free flag.
  write_verrou_node(mesh, holder, std::nullopt);
  EXPECT_FALSE(holder.has_value());
  EXPECT_EQ(mesh.role[index], NodeRole::free);
  EXPECT_EQ(mesh.nodes[index].flags, kFlagFree);
  EXPECT_EQ(mesh.nodes_recycled, 1u);
}

// A hex-bound node cannot be freed, so giving up the lock removes the protected bit, leaves the
// node in place and still empties the holder.
TEST(MeshVerrou, HexBoundNodeOnlyLosesItsProtectedBit) {
  Mesh mesh = create_mesh();
  std::optional<std::uint32_t> holder;
  write_verrou_node(mesh, holder, "abc");
  const std::uint32_t index = *holder;
  mesh.nodes[index].flags |= kFlagHexBound;
  write_verrou_node(mesh, holder, std::nullopt);
  EXPECT_FALSE(holder.has_value());
  EXPECT_EQ(mesh.nodes[index].flags, kFlagHexBound);
  EXPECT_EQ(mesh.role[index], NodeRole::memory);
  EXPECT_EQ(mesh.nodes_recycled, 0u);
}

TEST(MeshVerrou, ADeadHolderIsReplacedAndARefusalClearsIt) {
  Mesh mesh = create_mesh();
  // Index 3 is in range but holds no node, so a new one is made at slot 30 and slot 3 stays
  // without a label.
  std::optional<std::uint32_t> holder = 3;  // a free slot: empty state, no label
  write_verrou_node(mesh, holder, "abc");
  EXPECT_EQ(holder, 30u);
  EXPECT_EQ(mesh.nodes[3].label, "");

  // Without energy the replacement cannot be made, and the old index must not survive in the
  // holder.
  mesh.energy_available = 0.0f;
  std::optional<std::uint32_t> stale = 7;
  write_verrou_node(mesh, stale, "abc");
  EXPECT_FALSE(stale.has_value());
  // An index past the table must be cleared without being used to read the nodes.
  std::optional<std::uint32_t> beyond = 900;
  write_verrou_node(mesh, beyond, std::nullopt);
  EXPECT_FALSE(beyond.has_value());
}

TEST(MeshWords, DisplayWords) {
  EXPECT_EQ(node_role_word(NodeRole::reflect), "reflect");
  EXPECT_EQ(node_role_word(NodeRole::free), "free");
  EXPECT_EQ(node_state_word(NodeState::processing), "processing");
  EXPECT_EQ(node_state_word(NodeState::stale), "stale");
  EXPECT_EQ(mesh_regime_word(MeshRegime::critical), "critical");
  EXPECT_EQ(mesh_regime_word(MeshRegime::ample), "ample");
  EXPECT_EQ(link_kind_word(LinkKind::corroboration), "corroboration");
  EXPECT_EQ(link_kind_word(LinkKind::sequence), "sequence");
}

}  // namespace
}  // namespace quorv::substrate
