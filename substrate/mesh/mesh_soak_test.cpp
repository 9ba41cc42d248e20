// A long seeded run of creations, links, excitations and frees between cycles, with repeated bursts that drive
// the mesh into its critical regime, checking the mesh's invariants after every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "substrate/mesh/mesh.hpp"
#include "substrate/mesh/mesh_cycle.hpp"

namespace quorv::substrate {
namespace {

// The first broken invariant, or an empty text. Plain checks: this runs after every tick.
std::string broken_invariant(const Mesh& mesh) {
  // NaN compares false both ways and would pass the two range tests, so isfinite is what catches
  // it.
  if (!std::isfinite(mesh.energy_available) || mesh.energy_available < 0.0f ||
      mesh.energy_available > mesh.energy_capacity) {
    return "energy " + std::to_string(mesh.energy_available);
  }
  const std::size_t slots = mesh.nodes.size();
  if (mesh.outgoing.size() != slots) return "outgoing lists out of step with the node table";
  if (mesh.activation.size() != slots || mesh.state.size() != slots || mesh.role.size() != slots ||
      mesh.node_class.size() != slots || mesh.excited.size() != slots) {
    return "node arrays out of step with the node table";
  }
  if (mesh.link_weight.size() != mesh.links.size()) return "link weights out of step with the link table";

  // Counts how often each link appears across the outgoing lists. The rule is exactly once: 0
  // means a link its source no longer lists, 2 a link listed twice.
  std::vector<int> listed(mesh.links.size(), 0);
  for (std::size_t from = 0; from < slots; ++from) {
    for (const std::uint32_t link : mesh.outgoing[from]) {
      if (link >= mesh.links.size() || mesh.links[link].from != from) {
        return "outgoing entry " + std::to_string(link) + " of " + std::to_string(from);
      }
      ++listed[link];
    }
  }
  for (std::size_t i = 0; i < mesh.links.size(); ++i) {
    const MeshLink& link = mesh.links[i];
    if (listed[i] != 1) return "link " + std::to_string(i) + " listed " + std::to_string(listed[i]) + " times";
    if (link.to >= slots || link.from == link.to) return "link " + std::to_string(i) + " ends";
    const float weight = mesh.link_weight[i];
    // Written as a negated range so that NaN fails too: its comparisons are false and the negation
    // turns that into a report.
    if (!(weight >= 0.0f && weight <= 1.0f && link.trust >= 0.0f && link.trust <= 1.0f)) {
      return "link " + std::to_string(i) + " weight or trust";
    }
  }

  // One tally serves both lists, so a slot parked twice is caught whether it repeats in one list
  // or stands in both.
  std::vector<int> parked(slots, 0);
  for (const std::uint32_t i : mesh.free_slots) {
    if (i >= slots || parked[i]++ != 0) return "free slot " + std::to_string(i);
    if (mesh.role[i] != NodeRole::free || !(mesh.nodes[i].flags & kFlagFree)) {
      return "free slot " + std::to_string(i) + " in use";
    }
  }
  for (const std::uint32_t i : mesh.released_slots) {
    if (i >= slots || parked[i]++ != 0) return "released slot " + std::to_string(i);
    // Both kinds of parked slot have the free role; the flags tell them apart, kFlagFree on the
    // free list and 0 on the released list.
    if (mesh.role[i] != NodeRole::free || mesh.nodes[i].flags != 0) {
      return "released slot " + std::to_string(i) + " in use";
    }
  }
  for (std::size_t i = 0; i < slots; ++i) {
    const MeshNode& node = mesh.nodes[i];
    if (node.index != i) return "slot " + std::to_string(i) + " index";
    const float activation = mesh.activation[i];
    if (!(activation >= 0.0f && activation <= 1.0f && node.fatigue >= 0.0f && node.fatigue <= 0.9f)) {
      return "slot " + std::to_string(i) + " activation or fatigue";
    }
    // A slot without a node is always on the free or the released list.
    if (mesh.role[i] == NodeRole::free && !parked[i]) return "slot " + std::to_string(i) + " lost";
  }
  // Only the range is checked here, so an entry whose node was freed after it was queued passes.
  for (const std::uint32_t i : mesh.hot_queue) {
    if (i >= slots) return "hot entry " + std::to_string(i);
  }
  return {};
}

TEST(MeshSoak, InvariantsHoldAndTheTableStopsGrowingAcrossCriticalEpisodes) {
  // The fixed seed lets a failure be repeated, with the tick in the message showing where to stop.
  std::mt19937 rng(20240611);
  auto below = [&rng](std::size_t n) { return static_cast<std::uint32_t>(rng() % n); };
  Mesh mesh = create_mesh();
  std::optional<std::uint32_t> lock;
  std::vector<std::size_t> table_after_episode;
  int critical_episodes = 0;
  bool was_critical = false;
  constexpr int kTicks = 30'000;
  // Bursts fall on ticks 1, 3001 and so on to 27001, ten in all, against the eight critical
  // episodes demanded at the end.
  constexpr int kBurstEvery = 3'000;

  for (int tick = 1; tick <= kTicks; ++tick) {
    // Taken before the creations, so slots and slots + 1, drawn below, may be a node made this
    // tick or lie past the table.
    const std::size_t slots = mesh.nodes.size();
    // A burst of new facts, as a busy round brings, until the budget refuses.
    const int creations = tick % kBurstEvery == 1 ? 600 : static_cast<int>(below(4));
    for (int k = 0; k < creations; ++k) {
      const std::string label = "fait " + std::to_string(below(500));
      if (below(8) == 0) {
        create_typed_node(mesh, NodeRole::compute, NodeClass::hypothesis, label, 0.5f, "hypothese");
      } else {
        create_node_from_text(mesh, static_cast<NodeClass>(below(4)), label, static_cast<float>(below(11)) / 10.0f,
                              below(2) ? "processus" : "reseau");
      }
    }
    for (int k = 0, n = static_cast<int>(below(6)); k < n; ++k) {
      link_nodes(mesh, below(slots + 2), below(slots + 2), static_cast<LinkKind>(below(7)),
                 static_cast<float>(below(11)) / 10.0f);
    }
    for (int k = 0, n = static_cast<int>(below(5)); k < n; ++k) {
      // Holders mostly excite live nodes; now and then an old index whose node was freed.
      const std::uint32_t i = below(slots + 2);
      if (i < slots && mesh.role[i] == NodeRole::free && below(50) != 0) continue;
      // The amounts run from -0.1 to 1.1, so both a negative amount and one above 1 occur.
      excite_node(mesh, i, static_cast<float>(below(13)) / 10.0f - 0.1f);
    }
    if (below(4) == 0) free_node(mesh, below(slots + 2));
    // About sixty times in the run; two draws in three write a new text, the third passes none and
    // gives the lock up.
    if (below(500) == 0) {
      write_verrou_node(mesh, lock, below(3) ? std::optional<std::string>("v" + std::to_string(tick)) : std::nullopt);
    }

    mesh_cycle(mesh);
    const std::string broken = broken_invariant(mesh);
    ASSERT_EQ(broken, "") << "tick " << tick;

    const bool critical = mesh.regime == MeshRegime::critical;
    // An episode counts when the regime leaves critical, and the table is measured at that moment.
    // One still open at the last tick is not counted.
    if (was_critical && !critical) {
      ++critical_episodes;
      table_after_episode.push_back(mesh.nodes.size());
    }
    was_critical = critical;
  }

  // An ASSERT, because the lines below read the third entry of table_after_episode.
  ASSERT_GE(critical_episodes, 8);
  // After the first bursts have sized the table, later episodes reuse its slots instead of adding new ones.
  const std::size_t settled = table_after_episode[2];
  // Episodes from the fourth on may exceed the third by a twentieth: 6000 slots then allow 6300.
  for (std::size_t i = 3; i < table_after_episode.size(); ++i) {
    EXPECT_LE(table_after_episode[i], settled + settled / 20) << "episode " << i;
  }
  EXPECT_GT(mesh.nodes_recycled, 2'000u);
  EXPECT_GT(mesh.links_pruned, 0u);
}

}  // namespace
}  // namespace quorv::substrate
