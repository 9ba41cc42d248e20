/*
 * Runs the section on a fixed process tree with a fake platform. Each call of check() is one turn:
 * it sets a new window report and empties the round's events, while the mesh and the tracker keep
 * what earlier turns of the same test left. The number and order of the calls therefore decide
 * which clues a test sees.
 */
#include "perception/hidden_interpreter_check.hpp"

#include <gtest/gtest.h>

#include "perception/fake_perception.hpp"
#include "substrate/mesh/clue_probe.hpp"
#include "substrate/state/familiar.hpp"

namespace quorv::substrate {
namespace {

using namespace std::chrono_literals;

class HiddenInterpreters : public ::testing::Test {
 protected:
  void SetUp() override {
    build_fixed_assemblies(state, mesh);
    state.round.perception_platform = system;
    // Both parents are familiar, so neither interpreter gets the unknown parent clue, which would
    // add 0.35 to the weights expected below.
    remember_program(state, "explorer.exe");
    remember_program(state, "cmd.exe");
    // powershell_ise.exe has no visible window in any test and is still expected to be neither
    // reported nor tracked: a name that merely starts like an interpreter's is not one.
    frame.facts.views = {view(10, "explorer.exe"), view(20, "cmd.exe", 10), view(21, "PowerShell.exe", 20),
                         view(22, "powershell_ise.exe", 10)};
    // Five minutes without input, which the tests count as the user being away.
    frame.presence = {.idle_ms = 300000};
  }
  // Without a parent, has_parent is 0 and the parent pid of 0 is only a filler.
  static organs::ProcessView view(std::uint32_t pid, std::string name, std::optional<std::uint32_t> parent = {}) {
    return {.name = std::move(name), .has_parent = parent ? 1u : 0u, .parent = parent.value_or(0), .pid = pid};
  }
  // The age is taken back from the fake clock, so 0s means a report made at this very instant.
  std::vector<canal::InboxEvent> check(std::set<std::uint32_t> visible, Instant::duration report_age = 0s) {
    state.windows = WindowsSeen{std::move(visible), system->clock - report_age};
    state.round_events.clear();
    hidden_interpreter_section(state, mesh, frame);
    return state.round_events;
  }

  Mesh mesh = create_mesh();
  SubstrateState state;
  PerceptionFrame frame;
  std::shared_ptr<FakePerception> system = std::make_shared<FakePerception>();
};

TEST_F(HiddenInterpreters, AHiddenChainWhileAwayIsANoticeThenGraveWhenItLasts) {
  // cmd.exe under the familiar explorer.exe has one clue; PowerShell.exe under
  // cmd.exe has two: away and chain.
  const auto first = check({10});
  ASSERT_EQ(first.size(), 1u);
  const canal::InboxEvent& e = first[0];
  EXPECT_EQ(e.key, "event.hidden_seen");
  EXPECT_EQ(e.verdict, 1);
  // Absent 0.4 and chain 0.45.
  EXPECT_FLOAT_EQ(e.weight, 0.85f);
  EXPECT_EQ(e.message, "interpreteur sans fenetre (T1564.003) : PowerShell.exe");
  EXPECT_EQ(e.owner, "fenetres");
  EXPECT_EQ(step_keys(e), (std::vector<std::string_view>{"clue.hidden_absent", "clue.hidden_chain", "hidden.parent"}));
  EXPECT_EQ(e.trace.back().value, "cmd.exe");
  const std::uint32_t node = *e.trace[0].node;
  EXPECT_EQ(mesh.nodes[node].label, "fenetre PowerShell.exe");
  EXPECT_EQ(mesh.nodes[node].flags & kFlagProtected, 0);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[4]), 0.35f);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[kCredentialsSlot]), 0.3f);
  EXPECT_FLOAT_EQ(link_weight(mesh, *state.organ_nodes[0], node), 0.7f);
  EXPECT_TRUE(state.tables.soupcons.empty()) << "no process is accused";

  // The same two clues a turn later are not reported again.
  EXPECT_TRUE(check({10}).empty());
  // The third turn adds the lasting clue. PowerShell.exe reaches 0.4 + 0.45 + 0.35 = 1.2, capped
  // at 1, and turns grave; cmd.exe has 0.4 + 0.35, two clues only, and comes first.
  const auto third = check({10});
  ASSERT_EQ(third.size(), 2u) << "cmd.exe lasting and away now has two clues too";
  const canal::InboxEvent& grave = third[1];
  EXPECT_EQ(grave.detail, "PowerShell.exe");
  EXPECT_EQ(grave.key, "event.hidden_interpreter");
  EXPECT_EQ(grave.verdict, 2);
  EXPECT_FLOAT_EQ(grave.weight, 1.0f);
  const std::uint32_t grave_node = *grave.trace[0].node;
  EXPECT_NE(mesh.nodes[grave_node].flags & kFlagProtected, 0);
  EXPECT_FLOAT_EQ(link_weight(mesh, grave_node, *state.hypotheses[4]), 0.6f);
}

// The stale turn comes first, on an empty tracker, so that any sighting found afterwards could
// only come from it.
TEST_F(HiddenInterpreters, AStaleOrMissingWindowReportSkipsTheTurn) {
  EXPECT_TRUE(check({10}, 3500ms).empty());
  EXPECT_TRUE(state.interpreters.sightings.empty()) << "the tracker is not touched";
  EXPECT_EQ(check({10}, 3000ms).size(), 1u) << "exactly 3 s still counts";

  EXPECT_TRUE(window_report_fresh(WindowsSeen{{}, system->clock + 1s}, system->clock)) << "a clock gone back";
  EXPECT_FALSE(window_report_fresh(std::nullopt, system->clock));
}

// Four turns go one past the third, where the lasting clue shows in the test above, so a sighting
// counted by mistake would have time to surface.
TEST_F(HiddenInterpreters, AnInterpreterWithAVisibleWindowIsNeverReported) {
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(check({10, 20, 21}).empty()) << i;
  EXPECT_TRUE(state.interpreters.sightings.empty());
}

}  // namespace
}  // namespace quorv::substrate
