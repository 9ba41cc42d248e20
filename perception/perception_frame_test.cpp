/*
 * Checks which sections a round calls, in what order and with which due flags, by running the real
 * frame against a recorder that does none of the sections' work. Where several rounds are counted,
 * one frame and one set of known processes last through the loop while the recorder is made anew,
 * so what carries over between rounds is the frame's own. The remaining tests cover path_extension
 * as a table of cases, then lay a clue in a small mesh whose organ, hypotheses or energy can be
 * missing.
 */
#include "perception/perception_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quorv::substrate {
namespace {

// Takes the place of the working sections: it notes the calls in order and copies a due flag at
// the moment its section is handed the context. A reading flag left false therefore means either
// that the reading was not due or that its section was not called.
struct RecordingSections : PerceptionSections {
  std::vector<Section> order;
  // One entry for each call of the canaries section, so the size also tells how many times that
  // section ran.
  std::vector<bool> baseline_due;
  bool extensions_reading_due = false;
  bool devices_reading_due = false;
  std::set<std::uint32_t> current;  // what the process watch reports this round
  void run(Section section, PassContext& context) override {
    order.push_back(section);
    if (section == Section::canaries_and_baseline) baseline_due.push_back(context.baseline_check_due);
    if (section == Section::browser_extensions) extensions_reading_due = context.extensions_reading_due;
    if (section == Section::devices_in_use) devices_reading_due = context.devices_reading_due;
    // What the process watch leaves in the frame's facts is what the end of the round moves into
    // the known set, so a round with nothing set here leaves that set empty.
    if (section == Section::process_watch) context.frame.facts.current = current;
  }
};

// The rounds (1-based) at which a section ran over `rounds` passes.
std::vector<int> rounds_of(Section section, int rounds, bool trace = true) {
  // Made once, before the loop, because the countdowns must carry over; a frame made inside it
  // would show a first round each time.
  PerceptionFrame frame;
  std::set<std::uint32_t> known;
  std::vector<int> ran;
  for (int round = 1; round <= rounds; ++round) {
    // A new recorder each round, so the search below answers for this round alone.
    RecordingSections sections;
    run_perception_frame(frame, known, trace, sections);
    if (std::ranges::find(sections.order, section) != sections.order.end()) ran.push_back(round);
  }
  return ran;
}

// The rounds (1-based) at which a reading of the extensions, or of the
// devices in use, was due.
std::vector<int> readings_due(bool RecordingSections::*due, int rounds) {
  PerceptionFrame frame;
  std::set<std::uint32_t> known;
  std::vector<int> rounds_due;
  for (int round = 1; round <= rounds; ++round) {
    RecordingSections sections;
    run_perception_frame(frame, known, true, sections);
    // The member pointer picks which recorder flag to read, so one loop serves both readings.
    // Sections that run at every round cannot be checked with rounds_of, which sees the call and
    // not the flag.
    if (sections.*due) rounds_due.push_back(round);
  }
  return rounds_due;
}

TEST(PerceptionFrame, TheFirstRoundRunsTheEveryRoundSectionsInOrder) {
  PerceptionFrame frame;
  std::set<std::uint32_t> known;
  RecordingSections sections;
  run_perception_frame(frame, known, true, sections);
  using S = Section;
  // Comparing the whole list checks absence as well as order: a section whose first turn comes
  // later, such as name resolution at round 2 or the firewall at round 6, would fail the test if
  // it ran here.
  EXPECT_EQ(sections.order,
            (std::vector<Section>{S::setup, S::presence, S::process_watch, S::processus_observation, S::outgoing_flows,
                                  S::started_programs, S::browser_extensions, S::exit_bursts_and_hooks, S::file_bursts,
                                  S::replaced_file_zones, S::decoy_access, S::devices_in_use, S::clipboard_writers,
                                  S::canaries_and_baseline, S::end_of_round}));

  // The second frame makes this a first round again, so only the trace differs. The known set can
  // be shared, since the recorder reported no process and left it empty.
  RecordingSections without_trace;
  PerceptionFrame other;
  run_perception_frame(other, known, false, without_trace);
  EXPECT_EQ(std::ranges::count(without_trace.order, S::outgoing_flows), 0) << "flows only while the trace runs";
}

TEST(PerceptionFrame, CountdownsSpaceTheCostlySections) {
  struct Case {
    Section section;
    std::vector<int> expected;
  };
  // Each list is a first round plus multiples of a period: 120 for name resolution, 20 for the
  // others. The offsets 6, 9, 12 and 15 keep the 20-round sections apart, except the two at 9,
  // which share their rounds because one persistence check judges both.
  const std::vector<Case> cases = {
      {Section::name_resolution, {2, 122, 242}},
      {Section::firewall_changes, {6, 26, 46, 66, 86, 106}},
      {Section::event_log_persistence, {9, 29, 49, 69, 89, 109}},
      {Section::run_keys_and_tasks, {9, 29, 49, 69, 89, 109}},
      {Section::hidden_interpreters, {12, 32, 52, 72, 92, 112}},
      {Section::peripherals, {15, 35, 55, 75, 95, 115}},
  };
  for (const Case& c : cases) {
    // Long enough to prove the period and not just the first run: 250 rounds reach 242 but not
    // 362, and 120 rounds reach the firewall's 106 but not 126.
    std::vector<int> ran = rounds_of(c.section, c.section == Section::name_resolution ? 250 : 120);
    EXPECT_EQ(ran, c.expected) << static_cast<int>(c.section);
  }
  // Due at round 4 and then 600 rounds later; 605 passes stop just after the second reading, so
  // one coming a round too early or too late shows.
  EXPECT_EQ(readings_due(&RecordingSections::extensions_reading_due, 605), (std::vector<int>{4, 604}))
      << "its result is taken at every round";
  EXPECT_EQ(readings_due(&RecordingSections::devices_reading_due, 13), (std::vector<int>{1, 5, 9, 13}))
      << "its result is taken at every round";
}

TEST(PerceptionFrame, TheBaselineCheckRunsAtRoundSevenThenEvery241) {
  PerceptionFrame frame;
  std::set<std::uint32_t> known;
  std::vector<int> due;
  for (int round = 1; round <= 500; ++round) {
    RecordingSections sections;
    run_perception_frame(frame, known, false, sections);
    // An assertion that ends the test, because the line below reads element 0 and must not do so
    // on an empty list.
    ASSERT_EQ(sections.baseline_due.size(), 1u) << "the canaries run every round";
    if (sections.baseline_due[0]) due.push_back(round);
  }
  // Round 7, then steps of 241: 7 + 241 = 248 and 248 + 241 = 489; the next, 730, lies past the
  // loop.
  EXPECT_EQ(due, (std::vector<int>{7, 248, 489}));
}

TEST(PerceptionFrame, TheEndOfRoundKeepsThisRoundsProcessesAndClearsTheFirstRound) {
  PerceptionFrame frame;
  // Neither 1 nor 2 is reported by the round, so finding exactly 4 and 8 afterwards shows that the
  // set is replaced and not merged.
  std::set<std::uint32_t> known = {1, 2};
  RecordingSections sections;
  sections.current = {4, 8};
  // Put in before the round so that the list has something to lose; left empty, it would pass the
  // last check whatever the frame did.
  frame.facts.first_seen.push_back({"x.exe", 8});
  EXPECT_TRUE(frame.first_round);
  run_perception_frame(frame, known, false, sections);
  EXPECT_EQ(known, (std::set<std::uint32_t>{4, 8}));
  EXPECT_FALSE(frame.first_round);
  EXPECT_TRUE(frame.facts.first_seen.empty()) << "the round's facts are dropped";
}

TEST(PathExtension, Table) {
  // The extension is what follows the last dot of the last path component, in lower case. A
  // leading dot (.profile), a final dot and a dot in a folder's name give none. The two alphabet
  // rows fix the longest accepted length: 24 letters pass, 25 do not.
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"C:\\Users\\u\\Report.DOCX", "docx"},
      {"C:\\a\\archive.tar.gz", "gz"},
      {"/home/u/.profile", std::nullopt},
      {"C:\\a\\name.", std::nullopt},
      {"C:\\a.b\\folder", std::nullopt},
      {"file.abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"},
      {"file.abcdefghijklmnopqrstuvwxy", std::nullopt},
      {"plain.TXT", "txt"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(path_extension(path), expected) << path;
}

// A mesh holding the organ's node and hypotheses 0 and 3 only. The other slots stay empty, which
// lets a pattern name a hypothesis that is not there.
struct ClueMesh {
  Mesh mesh = create_mesh();
  HypothesisSlots slots;
  std::optional<std::uint32_t> organ;
  ClueMesh() {
    organ = create_node(mesh, "organe.processus", "processus").index;
    slots[0] = create_typed_node(mesh, NodeRole::memory, NodeClass::hypothesis, HYPOTHESES[0], 0.5f, "substrat").index;
    slots[3] = create_typed_node(mesh, NodeRole::memory, NodeClass::hypothesis, HYPOTHESES[3], 0.5f, "substrat").index;
  }
  // Direction counts: organ to clue and clue to hypothesis are separate links. The pointer leads
  // into mesh.links, so it holds only until that vector changes.
  const MeshLink* link(std::uint32_t from, std::uint32_t to) const {
    for (const MeshLink& l : mesh.links)
      if (l.from == from && l.to == to) return &l;
    return nullptr;
  }
};

TEST(CluePattern, MarkExciteAndLinkOrReportWithoutANode) {
  ClueMesh m;
  // The values reach past the limits on purpose. The weight of 1.7 must be stored as 1.0, and slot
  // 2 is empty in the fixture, so two of the three hypothesis links are laid; with the organ's own
  // link that makes the 3 counted below.
  const CluePattern pattern{.label = "peripherique cle",
                            .weight = 1.7f,
                            .owner = "peripheriques",
                            .excitation = 0.4f,
                            .protect = true,
                            .organ_link = 0.5f,
                            .hypothesis_links = {{0, 0.6f}, {3, 0.3f}, {2, 0.9f}}};
  const std::optional<std::uint32_t> node = lay_clue(m.mesh, {m.organ, m.slots}, pattern);
  ASSERT_TRUE(node.has_value());
  const MeshNode& n = m.mesh.nodes[*node];
  EXPECT_EQ(n.label, "peripherique cle");
  EXPECT_EQ(n.owner, "peripheriques");
  EXPECT_FLOAT_EQ(n.weight, 1.0f);
  // The mask leaves other flags out of the comparison, so the node may carry more than these two.
  EXPECT_EQ(n.flags & (kFlagPerceived | kFlagProtected), kFlagPerceived | kFlagProtected);
  EXPECT_FLOAT_EQ(m.mesh.activation[*node], 0.75f);
  ASSERT_NE(m.link(*m.organ, *node), nullptr);
  EXPECT_EQ(m.link(*m.organ, *node)->kind, LinkKind::causality);
  ASSERT_NE(m.link(*node, *m.slots[3]), nullptr);
  EXPECT_EQ(m.link(*node, *m.slots[3])->kind, LinkKind::corroboration);
  // Link weights sit in an array parallel to mesh.links, so the link's distance from the start of
  // links is the index of its weight.
  EXPECT_FLOAT_EQ(m.mesh.link_weight[static_cast<std::size_t>(m.link(*node, *m.slots[3]) - m.mesh.links.data())], 0.3f);
  EXPECT_EQ(m.mesh.links.size(), 3u) << "no link to an absent hypothesis";

  // Without organe.processus the clue is still made and excited.
  ClueMesh bare;
  // Only the fixture's reference is dropped; the node stays in the mesh. Of the 3 links laid
  // before, the 2 to the hypotheses remain.
  bare.organ.reset();
  const auto lone = lay_clue(bare.mesh, {bare.organ, bare.slots}, pattern);
  ASSERT_TRUE(lone.has_value());
  EXPECT_EQ(bare.mesh.links.size(), 2u);

  // An exhausted mesh refuses the node: no link, no excitation, and the caller still reports.
  ClueMesh poor;
  poor.mesh.energy_available = 0.005f;
  const std::size_t links = poor.mesh.links.size();
  EXPECT_FALSE(lay_clue(poor.mesh, {poor.organ, poor.slots}, pattern).has_value());
  EXPECT_EQ(poor.mesh.links.size(), links);
  // Built with an empty node, as a caller would after the refusal: the step keeps its place in the
  // trace and only its node is missing.
  const canal::InboxEvent event =
      round_event({observed_step("cle", std::nullopt, "peripheriques", "device.arrival", 5)}, "peripherique cle", "cle",
                  "peripheriques", "event.device_arrival", 5, 1.4f, canal::kNotice);
  EXPECT_FALSE(event.trace[0].node.has_value());
  EXPECT_FLOAT_EQ(event.weight, 1.0f) << "a score is capped at 1";
  // NaN compares false with every number, so a plain minimum could let it through as a score; it
  // must come out as 0. The call also shows that an event needs no step.
  EXPECT_EQ(round_event({}, "m", "d", "processus", "event.k", 5, std::nanf(""), canal::kNotice).weight, 0.0f);
  EXPECT_EQ(inferred_step("x", 3, "substrat", "trace.beam", 5, LinkKind::corroboration).relation, 4);
}

}  // namespace
}  // namespace quorv::substrate
