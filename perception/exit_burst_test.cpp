/*
 * Checks when exit_burst journals that many processes ended together, first from given counts,
 * then through whole perception passes. The cases fix the condition: four gone is too few, and
 * five gone stay silent as soon as one process appears. A burst gives one event, whose trace
 * points at the first organ node.
 */
#include "perception/exit_burst.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "perception/fake_perception.hpp"

namespace quorv::substrate {
namespace {

TEST(ExitBurst, FiveGoneAndNoneAppeared) {
  struct Case {
    std::uint64_t gone, appeared;
    bool burst;
  };
  for (const Case c : {Case{5, 1, false}, Case{4, 0, false}, Case{5, 0, true}, Case{9, 0, true}}) {
    SubstrateState state;
    Mesh mesh = create_mesh();
    build_fixed_assemblies(state, mesh);
    RoundProcessFacts facts;
    facts.disappearances = c.gone;
    facts.appearances = c.appeared;
    exit_burst(state, mesh, facts);
    ASSERT_EQ(state.round_events.size(), c.burst ? 1u : 0u) << c.gone << " " << c.appeared;
    if (!c.burst) continue;
    const canal::InboxEvent& e = state.round_events[0];
    const std::string n = std::to_string(c.gone);
    EXPECT_EQ(e.key, "event.burst_exit");
    EXPECT_EQ(e.message, n + " processus termines en rafale");
    EXPECT_EQ(e.detail, n);
    EXPECT_EQ(e.verdict, canal::kNotice);
    EXPECT_FLOAT_EQ(e.weight, 0.4f);
    ASSERT_EQ(e.trace.size(), 1u);
    EXPECT_EQ(e.trace[0].key, "trace.burst_exit");
    EXPECT_EQ(e.trace[0].node, state.organ_nodes[0]);
    EXPECT_EQ(e.trace[0].value, n);
  }
}

TEST(ExitBurst, NeverAtTheFirstRoundThenWhenProcessesEnd) {
  PerceptionFixture f;
  for (std::uint32_t pid = 10; pid < 16; ++pid) f.system->rows.push_back(row(pid, "p.exe"));
  const auto bursts = [&] { return std::ranges::count(f.event_keys(), "event.burst_exit"); };
  f.pass();
  EXPECT_EQ(bursts(), 0);
  // Keeping one of the six rows makes five processes disappear while none appears, the smallest
  // count that the first test accepts as a burst.
  f.system->rows.resize(1);
  f.pass();
  EXPECT_EQ(bursts(), 1);
}

}  // namespace
}  // namespace quorv::substrate
