/*
 * Drives clipboard_writers through a fixture that plays one round at a time and returns that
 * round's events. The tests check how codes set the weight, key and verdict, how clues and links
 * are laid in the mesh, what an unknown owner changes, and how a guard's arrival and departure
 * switch judging off and on. State and mesh persist between rounds of one fixture, which the guard
 * test depends on.
 */
#include "perception/clipboard_writers.hpp"

#include <gtest/gtest.h>

#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

struct ClipFixture {
  // The fixed assemblies are built first because the clue's links are checked against the organ
  // and hypothesis nodes held in the state.
  ClipFixture() {
    build_fixed_assemblies(state, mesh);
    facts.names = {{20, "notes.exe"}};
  }
  std::vector<canal::InboxEvent> round(std::vector<PendingClip> findings = {}) {
    // Cleared here so that the returned copy holds this round's events alone.
    state.round_events.clear();
    state.pending_clips = std::move(findings);
    clipboard_writers(state, mesh, facts);
    EXPECT_TRUE(state.pending_clips.empty()) << "the findings are taken whole";
    return state.round_events;
  }
  std::vector<std::string_view> step_keys(const canal::InboxEvent& e) const {
    std::vector<std::string_view> keys;
    for (const canal::TraceStep& step : e.trace) keys.push_back(step.key);
    return keys;
  }
  Mesh mesh = create_mesh();
  SubstrateState state;
  RoundProcessFacts facts;
};

TEST(ClipboardWriters, WeightKeyAndVerdictByClueCodes) {
  struct Case {
    std::vector<std::uint8_t> codes;
    float weight;
    std::string_view key;
    std::uint8_t verdict;
  };
  // The verdict follows the rewrite code, not the weight: {0, 1} weighs 0.55 and stays a notice,
  // while {2} weighs 0.45 and is suspect. The empty row shows that a finding without codes still
  // gives an event, of weight 0.
  const Case cases[] = {
      {{0}, 0.25f, "event.clip_background", canal::kNotice},
      {{1}, 0.3f, "event.clip_background", canal::kNotice},
      {{2}, 0.45f, "event.clip_rewritten", canal::kSuspect},
      {{0, 1}, 0.55f, "event.clip_background", canal::kNotice},
      {{0, 2}, 0.7f, "event.clip_rewritten", canal::kSuspect},
      {{1, 2}, 0.75f, "event.clip_rewritten", canal::kSuspect},
      {{0, 1, 2}, 1.0f, "event.clip_rewritten", canal::kSuspect},
      {{}, 0.0f, "event.clip_background", canal::kNotice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.codes));
    // A new fixture for each case keeps earlier nodes and tags out of the checks.
    ClipFixture f;
    const auto events = f.round({{c.codes, 20, 1}});
    ASSERT_EQ(events.size(), 1u);
    const canal::InboxEvent& e = events[0];
    EXPECT_EQ(e.key, c.key);
    EXPECT_EQ(e.verdict, c.verdict);
    EXPECT_FLOAT_EQ(e.weight, c.weight);
    EXPECT_EQ(e.message, "notes.exe");
    EXPECT_EQ(e.detail, "notes.exe");
    EXPECT_EQ(e.owner, "presse-papier");
    // One observed step for each code, plus the conclusion.
    ASSERT_EQ(e.trace.size(), c.codes.size() + 1);
    EXPECT_EQ(e.trace.back().key, "trace.clip_conclusion");
    EXPECT_EQ(e.trace.back().value, std::to_string(c.codes.size()));
    EXPECT_TRUE(e.trace.back().inferred);
    // Asserted rather than expected, since the node index is dereferenced next.
    ASSERT_TRUE(e.trace.back().node);
    const MeshNode& node = f.mesh.nodes[*e.trace.back().node];
    EXPECT_EQ(node.label, "presse-papier notes.exe");
    EXPECT_FLOAT_EQ(node.weight, c.weight);
    EXPECT_EQ(f.state.tables.soupcons.at(20).organs, (std::vector<std::string_view>{"presse-papier"}));
  }
}

TEST(ClipboardWriters, FindingsInArrivalOrderWithTheirClues) {
  ClipFixture f;
  // The second finding lists its codes as {1, 0} and has no owner: its steps must keep that order,
  // not the table's.
  const auto events = f.round({{{0, 1, 2}, 20, 1}, {{1, 0}, std::nullopt, 2}});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(f.step_keys(events[0]), (std::vector<std::string_view>{"clue.clip_no_gesture", "clue.clip_background",
                                                                   "clue.clip_rewrite", "trace.clip_conclusion"}));
  EXPECT_EQ(events[0].trace[0].value, "notes.exe");
  EXPECT_EQ(f.step_keys(events[1]),
            (std::vector<std::string_view>{"clue.clip_background", "clue.clip_no_gesture", "trace.clip_conclusion"}));
  EXPECT_EQ(events[1].message, "") << "no owner, no name";
  EXPECT_EQ(f.mesh.nodes[*events[1].trace[0].node].label, "presse-papier ");
  EXPECT_EQ(f.state.clipboard.findings, 2u);

  const std::uint32_t node = *events[0].trace[0].node;
  std::vector<std::pair<std::uint32_t, float>> links;
  // Collects the far end of each link that touches the node, whichever way it runs, in the order
  // the mesh stores them; the comparison below depends on that order.
  for (std::size_t i = 0; i < f.mesh.links.size(); ++i) {
    const MeshLink& link = f.mesh.links[i];
    if (link.from == node || link.to == node)
      links.emplace_back(link.from == node ? link.to : link.from, f.mesh.link_weight[i]);
  }
  EXPECT_EQ(links, (std::vector<std::pair<std::uint32_t, float>>{{*f.state.organ_nodes[0], 0.5f},
                                                                 {*f.state.hypotheses[kCredentialsSlot], 0.7f},
                                                                 {*f.state.hypotheses[0], 0.45f}}));
}

// The pid is missing from the names, so the event is still pushed, but without a name and without
// a tag.
TEST(ClipboardWriters, AnOwnerOutsideTheProcessListIsNotAccused) {
  ClipFixture f;
  const auto events = f.round({{{2}, 999, 1}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, "");
  EXPECT_TRUE(f.state.tables.soupcons.empty());
}

TEST(ClipboardWriters, AClipboardGuardProgramIsLeftTheClipboard) {
  ClipFixture f;
  // A round without a guard comes first and must leave nothing that would alter the notices
  // counted below.
  f.round();
  // Mixed case and a suffix show that the mark is found inside a longer name, whatever its ASCII
  // case.
  f.facts.names[30] = "DaruDoduRazodurur-Garde.exe";
  std::vector<std::string_view> keys;
  // Ten rounds, each with a finding, must yield a single deferred notice: only the change of
  // presence is told. The key list checked after the loop also catches the case where no event
  // came at all.
  for (int i = 0; i < 10; ++i)
    for (const canal::InboxEvent& e : f.round({{{2}, 20, 1}})) {
      keys.push_back(e.key);
      EXPECT_EQ(e.message, "DaruDoduRazodurur-Garde.exe");
      EXPECT_EQ(e.detail, "DaruDoduRazodurur-Garde.exe");
      EXPECT_TRUE(e.trace.empty());
      EXPECT_FLOAT_EQ(e.weight, 0.3f);
    }
  EXPECT_EQ(keys, (std::vector<std::string_view>{"event.clip_deferred"}));
  EXPECT_EQ(f.state.clipboard.findings, 0u) << "findings dropped unhandled";
  EXPECT_TRUE(f.state.clipboard.guard_present);
  EXPECT_EQ(f.state.clipboard.guard_name, "DaruDoduRazodurur-Garde.exe");

  f.facts.names.erase(30);
  const auto events = f.round();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "event.clip_resumed");
  EXPECT_EQ(events[0].message, "");
  EXPECT_EQ(events[0].detail, "");
  EXPECT_FALSE(f.state.clipboard.guard_name);
  // With the guard gone, a new finding is judged again, and no second resumed notice joins it.
  EXPECT_EQ(f.round({{{2}, 20, 1}}).size(), 1u);
}

}  // namespace
}  // namespace quorv::substrate
