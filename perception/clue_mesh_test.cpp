// Clues in the whole mesh: the fixed assemblies, clues laid the way the perception pass lays them, the mesh cycle
// and the hypothesis judgements, tick after tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh_cycle.hpp"
#include "substrate/state/doubt.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

constexpr std::size_t kExfiltration = 0;

struct WholeMesh {
  Mesh mesh = create_mesh();
  SubstrateState state;
  PendingBursts bursts;
  organs::Soupcons soupcons;
  std::vector<canal::InboxEvent> events;
  std::vector<Question> questions;

  WholeMesh() {
    mesh.energy_capacity = mesh.energy_available = 360.0f;  // the largest capacity: room for hundreds of clues
    build_fixed_assemblies(state, mesh);
  }
  std::uint32_t processus() const { return *state.organ_nodes[0]; }
  std::uint32_t hypothesis(std::size_t slot) const { return *state.hypotheses[slot]; }
  std::uint32_t clue(std::string label, std::string_view owner) {
    const ClueTargets targets{state.organ_nodes[0], state.hypotheses};
    const auto node = lay_clue(mesh, targets,
                               CluePattern{.label = std::move(label),
                                           .weight = 0.7f,
                                           .owner = owner,
                                           .excitation = 0.5f,
                                           .organ_link = 0.6f,
                                           .hypothesis_links = {{kExfiltration, 0.5f}}});
    EXPECT_TRUE(node.has_value());
    return node.value_or(0);
  }
  // The round's order: the mesh cycle, the organ's pulse, the judgements; the cut signals come after the round.
  void tick(float pulse) {
    mesh_cycle(mesh);
    excite_node(mesh, processus(), pulse);
    judge_hypotheses({state.hypotheses, state.tables.doubts, bursts, soupcons, events, questions}, mesh);
  }
  float activation(std::uint32_t index) const { return mesh.activation[index]; }
};

TEST(ClueMesh, ForgottenCluesStaySilentWhileTheirOrganKeepsBeating) {
  WholeMesh m;
  std::vector<std::uint32_t> clues;
  for (std::string_view owner : {"processus", "fichiers", "reseau"}) clues.push_back(m.clue("indice", owner));
  ASSERT_EQ(free_nodes(m.mesh, clues), 3u);

  for (int t = 0; t < 600; ++t) m.tick(0.6f);
  for (const std::uint32_t clue : clues) {
    const MeshNode& slot = m.mesh.nodes[clue];
    EXPECT_EQ(m.mesh.activation[clue], 0.0f) << clue;
    EXPECT_EQ(slot.owner, "substrat");
    EXPECT_TRUE(std::ranges::none_of(m.mesh.links, [&](const MeshLink& l) { return l.from == clue || l.to == clue; }));
  }
  EXPECT_LT(m.activation(m.hypothesis(kExfiltration)), 0.3f);
  EXPECT_TRUE(std::ranges::none_of(m.events, [](const canal::InboxEvent& e) { return e.verdict == canal::kSuspect; }));
}

// The tick at which the gate opens, none within 240 ticks.
int ticks_to_open_the_cut(int clues) {
  WholeMesh m;
  for (int i = 0; i < clues; ++i) m.clue("indice " + std::to_string(i), "processus");
  for (int t = 1; t <= 240; ++t) {
    m.tick(0.6f);
    if (excite_cut_signals(m.state, m.mesh, true, false, false, false)) return t;
  }
  return -1;
}

// Held at 1.0, the conclusion opens the gate in about 20 ticks on a quiet mesh. With hundreds of clues the
// organ's links outnumber the emission budget and the hot queue overflows, which lowers the emission gain (about
// 60 ticks), but the gate must still open, whatever the number of clues.
TEST(ClueMesh, AHubWithHundredsOfCluesLeavesTheCutGateItsShareOfTheEmission) {
  struct Case {
    int clues;
    int at_most;
  };
  for (const Case c : {Case{0, 25}, Case{100, 45}, Case{300, 90}, Case{600, 90}}) {
    const int ticks = ticks_to_open_the_cut(c.clues);
    EXPECT_GT(ticks, 0) << c.clues << " clues";
    EXPECT_LE(ticks, c.at_most) << c.clues << " clues";
  }
}

}  // namespace
}  // namespace quorv::substrate
