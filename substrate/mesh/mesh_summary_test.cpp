/*
 * Checks mesh_summary against small meshes whose counts can be worked out by hand: one fresh, and
 * one with nodes set up by editing ticks, flags and states directly.
 */
#include "substrate/mesh/mesh_summary.hpp"

#include <gtest/gtest.h>

namespace quorv::substrate {
namespace {

TEST(MeshSummary, FreshMesh) {
  const MeshSummary summary = mesh_summary(create_mesh());
  EXPECT_EQ(summary.unites, 30u);
  EXPECT_EQ(summary.unites_libres, 30u);
  EXPECT_EQ(summary.unites_chargees, 0u);
  EXPECT_EQ(summary.liaisons, 0u);
  EXPECT_EQ(summary.octets_contenu, 0u);
}

TEST(MeshSummary, CountsDuplicatesPerClassAndIdleNodes) {
  Mesh mesh = create_mesh();
  const std::uint32_t a = create_node(mesh, "a", "test").index;
  create_node_from_text(mesh, NodeClass::hypothesis, "a", 0.5f, "test");
  // The class is part of the key, so the same label under hypothesis is no duplicate.
  EXPECT_EQ(mesh_summary(mesh).doublons, 0u);
  create_node(mesh, "a", "test");
  const std::uint32_t idle = create_node(mesh, "idle", "test").index;
  const std::uint32_t kept = create_node(mesh, "kept", "test").index;
  const std::uint32_t quiet = create_node(mesh, "quiet", "test").index;
  const std::uint32_t off = create_node(mesh, "off", "test").index;
  link_nodes(mesh, a, idle, LinkKind::causality, 1.0f);
  link_nodes(mesh, idle, a, LinkKind::causality, 1.0f);
  mesh.nodes[kept].flags = kFlagHexBound;
  mesh.state[off] = NodeState::inhibited;
  mesh.tick = 216'001;
  for (std::uint64_t& excited : mesh.excited) excited = mesh.tick;
  for (const std::uint32_t i : {a, idle, kept, off}) mesh.excited[i] = 0;
  // Tick 216001 less 1 is 216000, which is not above the limit; the nodes set to 0 reach 216001
  // and are.
  mesh.excited[quiet] = 1;  // exactly one hour
  free_node(mesh, create_node(mesh, "gone", "test").index);

  const MeshSummary summary = mesh_summary(mesh);
  // Thirty reserve slots plus eight created nodes; the freed one keeps its slot but no longer
  // counts as loaded.
  EXPECT_EQ(summary.unites, 38u);
  EXPECT_EQ(summary.unites_chargees, 7u);
  EXPECT_EQ(summary.unites_inhibees, 1u);
  EXPECT_EQ(summary.unites_libres, 31u);
  EXPECT_EQ(summary.doublons, 1u);
  EXPECT_EQ(summary.chargees_inutilisees, 3u);  // a, idle, off
  EXPECT_EQ(summary.liaisons, 2u);
  EXPECT_EQ(summary.liaisons_sortantes, 2u);
  // Each creation queued its node, and freeing does not take the entry out.
  EXPECT_EQ(summary.file_chaude, 8u);
  EXPECT_EQ(summary.octets_contenu, 3u + 4 + 4 + 5 + 3);
}

}  // namespace
}  // namespace quorv::substrate
