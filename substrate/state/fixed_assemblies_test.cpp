/*
 * Checks the fixed assemblies on a real mesh: which nodes and links a build leaves, what the organ
 * records and optional slots of the state point to, and how the cut gate answers. The tests work
 * on freshly created meshes, which is what lets them expect exact counts. Refusals are provoked by
 * lowering the mesh's energy before anything is built. No tick runs here, so the gate test writes
 * the gate's activation by hand.
 */
#include "substrate/state/fixed_assemblies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace quorv::substrate {
namespace {

// Counts the occupied slots under each label. Slots marked empty are skipped, so whatever label
// they hold does not enter a count.
std::map<std::string, int> labels_of(const Mesh& mesh) {
  std::map<std::string, int> labels;
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i)
    if (mesh.state[i] != NodeState::empty) ++labels[mesh.nodes[i].label];
  return labels;
}

std::size_t links_of_kind(const Mesh& mesh, LinkKind kind) {
  return static_cast<std::size_t>(std::ranges::count(mesh.links, kind, &MeshLink::kind));
}

// Returns the index stored in the first matching node, not the loop position, so the result
// compares directly with the indices kept in the state.
std::optional<std::uint32_t> find_label(const Mesh& mesh, std::string_view label) {
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i)
    if (mesh.state[i] != NodeState::empty && mesh.nodes[i].label == label) return mesh.nodes[i].index;
  return std::nullopt;
}

TEST(FixedAssemblies, FullBudgetBuildsEveryNodeAndLink) {
  // Only 0 brings the posture node and its link; 1 and 2 must build neither, so the expected
  // counts below vary with this value.
  for (const std::uint8_t lsa : {0, 1, 2}) {
    SubstrateState state;
    state.lsa_protection = lsa;
    Mesh mesh = create_mesh();
    build_fixed_assemblies(state, mesh);
    const auto labels = labels_of(mesh);
    const bool posture = lsa == 0;
    SCOPED_TRACE(lsa);

    // An organ and its four companions share one label, hence 3 x 5 = 15.
    EXPECT_EQ(labels.at("organe.processus") + labels.at("organe.charge") + labels.at("organe.reseau"), 15);
    for (std::string_view h : HYPOTHESES) EXPECT_EQ(labels.at(std::string(h)), 1);
    EXPECT_EQ(labels.at("doute"), 5);
    // Looked up with count because the label is absent for 1 and 2, where at would throw.
    EXPECT_EQ(labels.count("posture.lsass_unprotected"), posture ? 1u : 0u);
    ASSERT_TRUE(state.cut);
    ASSERT_TRUE(state.collapse.gate && state.collapse.request);
    EXPECT_EQ(state.tables.doubts.doutes.size(), 5u);

    // 5 per organ; 20 siblings, 2 cut and the posture's; 4 + 1 to the gates; 5 refutations.
    EXPECT_EQ(mesh.links.size(), 15u + 20 + 4 + 1 + 5 + (posture ? 1 : 0));
    EXPECT_EQ(links_of_kind(mesh, LinkKind::refutation), 5u);
    // With the posture this is 26 of 46 links, without it 25 of 45.
    EXPECT_EQ(links_of_kind(mesh, LinkKind::corroboration), 3u + 20 + 2 + (posture ? 1 : 0));

    for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
      const MeshNode& node = mesh.nodes[i];
      if (mesh.state[i] == NodeState::empty) continue;
      // Organ assemblies and the posture start at 0.35; hypotheses, doubts, gates and the rest
      // must start at exactly 0.
      const bool starts_loaded = mesh.node_class[i] == NodeClass::organ_assembly || node.label.starts_with("posture.");
      EXPECT_EQ(mesh.activation[i], starts_loaded ? 0.35f : 0.0f) << node.label;
      EXPECT_TRUE(node_is_protected(node)) << node.label;
    }
  }
}

TEST(FixedAssemblies, OrganRecordKeepsItsAssembly) {
  SubstrateState state;
  Mesh mesh = create_mesh();
  build_fixed_assemblies(state, mesh);
  const PacedOrgan& reseau = state.organs[2];
  // A refused organ node would leave the optional empty, so the assertion ends the test before the
  // index is used below.
  ASSERT_EQ(state.organ_nodes[2], reseau.node);
  EXPECT_EQ(mesh.nodes[reseau.node].label, "organe.reseau");
  EXPECT_EQ(mesh.nodes[reseau.node].flags & (kFlagProtected | kFlagHexBound), kFlagProtected | kFlagHexBound);
  // A refused companion would carry the organ node's own index, so the inequality shows that none
  // of the four fell back on it.
  for (std::uint32_t companion : {reseau.input_a, reseau.input_b, reseau.output_a, reseau.output_b}) {
    EXPECT_NE(companion, reseau.node);
    EXPECT_EQ(mesh.nodes[companion].label, "organe.reseau");
  }
  EXPECT_EQ(mesh.role[reseau.output_a], NodeRole::link);
}

TEST(FixedAssemblies, BuiltOnlyOnce) {
  SubstrateState state;
  Mesh mesh = create_mesh();
  build_fixed_assemblies(state, mesh);
  const std::size_t links = mesh.links.size();
  build_fixed_assemblies(state, mesh);
  EXPECT_EQ(mesh.links.size(), links);
}

TEST(FixedAssemblies, RefusedNodesLeaveTheirAssembliesOut) {
  SubstrateState state;
  Mesh mesh = create_mesh();
  mesh.energy_available = 0.0f;  // every creation refused
  build_fixed_assemblies(state, mesh);
  EXPECT_FALSE(state.organ_nodes[0]);
  EXPECT_FALSE(state.cut);
  EXPECT_FALSE(state.collapse.gate || state.collapse.request);
  EXPECT_TRUE(mesh.links.empty());
}

TEST(FixedAssemblies, OrganWithRefusedCompanionsPointsThemAtItself) {
  Mesh mesh = create_mesh();
  // Enough for the organ node alone once the reserve is spent: new slots need 40 % of the capacity left.
  mesh.energy_capacity = 1.0f;
  // The threshold is 0.40 here, so 0.42 admits the organ node, and its cost leaves too little for
  // the companions.
  mesh.energy_available = 0.42f;
  // With no slot to reuse, each creation needs a new one, and so meets that threshold.
  mesh.free_slots.clear();
  PacedOrgan organ;
  const auto node = mesh_add_organe(mesh, organ, "organe.charge");
  ASSERT_TRUE(node);
  EXPECT_EQ(organ.input_a, *node);
  EXPECT_EQ(organ.output_b, *node);
  EXPECT_TRUE(mesh.links.empty());
}

TEST(CutSignals, GateAnswerReflectsEarlierTicksOnly) {
  SubstrateState state;
  Mesh mesh = create_mesh();
  EXPECT_FALSE(excite_cut_signals(state, mesh, true, true, true, true));  // no assembly

  build_fixed_assemblies(state, mesh);
  EXPECT_FALSE(excite_cut_signals(state, mesh, true, true, true, true));
  EXPECT_EQ(mesh.activation[state.cut->conclusion], 1.0f);
  EXPECT_NEAR(mesh.activation[state.cut->at_keyboard], 0.9f, 1e-6f);
  // The call excites the evidence nodes but leaves the gate itself at rest.
  EXPECT_EQ(mesh.activation[state.cut->gate], 0.0f);
  // Plays the part of earlier ticks. The next call passes no evidence, so its true answer can come
  // only from the activation stored in the gate.
  mesh.activation[state.cut->gate] = 0.6f;
  EXPECT_TRUE(excite_cut_signals(state, mesh, false, false, false, false));
  EXPECT_EQ(find_label(mesh, "porte.coupure"), state.cut->gate);
}

}  // namespace
}  // namespace quorv::substrate
