/*
 * Drives the burst judgement from the outside: a test feeds file events into the state, runs the
 * section for one round, then reads the events, the trace steps, the mesh nodes and the pending
 * bursts it left. The events of one process, told apart by pid, make up its burst, while names,
 * paths and presence are handed over apart, as facts of the round. The judgement is kept in the
 * state between rounds, so a test that needs a fresh one resets the state or lets the burst age
 * out.
 */
#include "perception/burst_section.hpp"
#include "substrate/state/habit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "perception/file_bursts.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kPid = 40;
constexpr const char* kProgram = "sweep.exe";
constexpr const char* kExe = "C:\\Users\\u\\sweep.exe";

class BurstSection : public ::testing::Test {
 protected:
  BurstSection() {
    // Rebuilds the state and the mesh but not the facts, so the name and the path set just below
    // outlast every later reset inside a test.
    reset();
    facts.names[kPid] = kProgram;
    facts.executables[kPid] = kExe;
  }
  // The assemblies are built last, since they lay their nodes in the new mesh and record them in
  // the new state; swapping either afterwards would leave node indices that belong to nothing.
  void reset() {
    state = SubstrateState{};
    mesh = create_mesh();
    mesh.energy_capacity = mesh.energy_available = 360.0f;
    build_fixed_assemblies(state, mesh);
  }

  void file(const std::string& path, bool rename = false, std::uint32_t pid = kPid) {
    feed_file_event(state, path, pid, rename, mesh.tick);
  }
  // `files` documents over `folders` folders, each opened `times` times.
  void sweep(int files, int folders, int times = 1, std::uint32_t pid = kPid) {
    // The whole set is read once before any file is read again. With 500 files, 20 folders and 2
    // times, that makes 1000 events on 500 different paths, 25 documents to a folder.
    for (int t = 0; t < times; ++t)
      for (int f = 0; f < files; ++f)
        file("C:\\Users\\u\\D" + std::to_string(f % folders) + "\\doc" + std::to_string(f) + ".docx", false, pid);
  }
  // `count` renames over `folders` folders, the first `locked` of them to `.locked`, the rest to `.bak`.
  void renames(int count, int locked, int folders = 4) {
    // The extension depends only on the index, so with a count of 100 the number of `.locked`
    // renames is also their percentage.
    for (int i = 0; i < count; ++i)
      file("C:\\Users\\u\\R" + std::to_string(i % folders) + "\\f" + std::to_string(i) +
               (i < locked ? ".locked" : ".bak"),
           true);
  }
  void round() {
    // Only the events are emptied before the section runs, so a lookup sees the latest round
    // alone; the pending bursts stay until the state is reset.
    state.round_events.clear();
    file_burst_section(state, mesh, facts, presence);
  }
  // Gives the first event with this key, or null. The pointer looks into the round's events and
  // must not be kept past the next round or reset.
  const canal::InboxEvent* event(std::string_view key) const {
    const auto found = std::ranges::find(state.round_events, key, &canal::InboxEvent::key);
    return found == state.round_events.end() ? nullptr : &*found;
  }
  // The order is that of the trace. An absent event and an event without steps both give an empty
  // list, so check for emptiness before taking the front or the back.
  std::vector<std::string_view> step_keys() const {
    std::vector<std::string_view> keys;
    if (const auto* burst = event("event.burst_spread_only"))
      for (const auto& step : burst->trace) keys.push_back(step.key);
    return keys;
  }
  bool has_node(std::string_view label) const {
    return std::ranges::any_of(mesh.nodes, [&](const MeshNode& n) { return n.label == label; });
  }

  Mesh mesh = create_mesh();
  SubstrateState state;
  RoundProcessFacts facts;
  organs::PresenceRecord presence;
};

// The same 500 files in 20 folders are judged twice, and only the number of passes differs: two
// passes become the question, one pass is reported with a last step saying that nothing was lost
// or held.
TEST_F(BurstSection, ReadingTwiceIsStrongAndWaitsAsTheQuestionReadingOnceIsNot) {
  sweep(500, 20, 2);
  round();
  ASSERT_EQ(state.round.pending_bursts.size(), 1u);
  EXPECT_EQ(state.round.pending_bursts.front().name, kProgram);
  EXPECT_EQ(state.round.pending_bursts.front().exe, kExe);
  EXPECT_EQ(state.round.pending_bursts.front().files, 500u);
  EXPECT_EQ(state.round.pending_bursts.front().folders, 20u);
  EXPECT_EQ(state.round.pending_bursts.front().pid, kPid);
  EXPECT_EQ(step_keys(), (std::vector<std::string_view>{"trace.burst_spread", "trace.burst_dirs"}));
  EXPECT_EQ(event("event.burst_spread_only")->message,
            "sweep.exe a parcouru 500 fichiers dans 20 dossiers (0 fait(s) poses)");
  EXPECT_TRUE(has_node("rafale sweep.exe"));

  round();  // judged once while the burst lasts
  EXPECT_TRUE(state.round_events.empty());

  reset();
  sweep(500, 20, 1);
  round();
  EXPECT_TRUE(state.round.pending_bursts.empty());
  EXPECT_EQ(step_keys(),
            (std::vector<std::string_view>{"trace.burst_spread", "trace.burst_dirs", "trace.no_loss_no_hold"}));
  EXPECT_FALSE(state.loss_seen);
}

// The bound is inclusive: 75 of 100 renames to one new extension is a substitution, 74 is not. A
// substitution shows as a node and a pending question, and its step gives the share; otherwise the
// step gives the count of all renames, 100 here, and not the 74 or 80 that took the extension.
TEST_F(BurstSection, SubstitutionAtThreeQuartersOfTheRenames) {
  struct Case {
    int locked;  // of 100 renames
    bool read_locked;
    std::string_view key;
    std::string value;
    bool strong;
  };
  for (const Case& c : {Case{75, false, "trace.burst_substitution", ".locked (75 %)", true},
                        Case{74, false, "trace.burst_renames_kept", ".locked (100 renommage(s))", false},
                        Case{80, true, "trace.burst_renames_kept", ".locked (100 renommage(s))", false}}) {
    reset();
    // The program first opens a file that already bears the extension. That alone undoes the
    // substitution, although 80 of 100 would pass the bound.
    if (c.read_locked) file("C:\\Users\\u\\R0\\old.locked");
    renames(100, c.locked);
    round();
    const auto* burst = event("event.burst_spread_only");
    ASSERT_NE(burst, nullptr) << c.locked;
    ASSERT_GE(burst->trace.size(), 3u);
    // Index 2 is the first step after the spread and folder steps, which come first in the trace.
    EXPECT_EQ(burst->trace[2].key, c.key) << c.locked;
    EXPECT_EQ(burst->trace[2].value, c.value) << c.locked;
    EXPECT_EQ(has_node("substitution .locked"), c.strong) << c.locked;
    EXPECT_EQ(!state.round.pending_bursts.empty(), c.strong) << c.locked;
  }
}

// One pass over 40 files would be weak by itself. The four renames all take the same new
// extension, 4 of 4, so the share decides and the small count does not hold the loss back.
TEST_F(BurstSection, ASubstitutionIsALossBeforeThirtyRenames) {
  sweep(40, 2);
  renames(4, 4);
  round();
  EXPECT_TRUE(state.loss_seen);
  EXPECT_EQ(state.round.pending_bursts.size(), 1u);
}

// The accord is filed under the pid. The burst is still reported, with the accord as its last
// step, but no question waits.
TEST_F(BurstSection, AConsentedProgramRefutesOnceAndIsNeverAsked) {
  state.accords[kPid] = "Sauvegarde";
  sweep(500, 20, 2);
  round();
  EXPECT_TRUE(state.round.pending_bursts.empty());
  EXPECT_TRUE(has_node("accord.Sauvegarde"));
  ASSERT_NE(event("event.consent_refutes"), nullptr);
  EXPECT_EQ(event("event.consent_refutes")->message, "Sauvegarde : accord deja donne, l'hypothese est refutee");
  EXPECT_EQ(step_keys().back(), "trace.consented_program");

  // The burst ends after 60 quiet rounds; a new one is judged again, without a second consent event.
  for (int i = 0; i < 60; ++i) age_file_bursts(state.tables.rafales_processus);
  // A round passes between the end of the first burst and the start of the second. The same sweep
  // is then reported again, which shows that the judgement lasts only as long as its burst, while
  // the consent event is not repeated.
  round();
  sweep(500, 20, 2);
  round();
  ASSERT_NE(event("event.burst_spread_only"), nullptr);
  EXPECT_EQ(event("event.consent_refutes"), nullptr);
  EXPECT_TRUE(state.round.pending_bursts.empty());
}

TEST_F(BurstSection, AProgramTheUserDeclaredHisInThisRunIsNotAskedAgain) {
  // The accord is held by name and lower-cased path, while the facts give the path with capitals,
  // so the match must not depend on case. No pid is filed here, and the consent event stays absent
  // even the first time.
  state.tables.accords_programmes.emplace("sweep.exe", "c:\\users\\u\\sweep.exe");
  sweep(500, 20, 2);
  round();
  EXPECT_TRUE(state.round.pending_bursts.empty());
  EXPECT_EQ(step_keys().back(), "trace.consented_program");
  EXPECT_EQ(event("event.consent_refutes"), nullptr);
}

// A habit adds a node, an event and a leading step holding the number of sightings, but does not
// cancel the question: the pending burst carries the same trace, so whoever answers sees the habit
// too.
TEST_F(BurstSection, AHabitTempersButAStrongBurstStillBecomesTheQuestion) {
  state.familiarite[kProgram] = 12;
  // The program needs a node of its own in the table; any index that exists in the mesh will do,
  // so the first organ's is borrowed.
  state.tables.unites_programmes[kProgram] = *state.organ_nodes[0];
  sweep(500, 20, 2);
  round();
  EXPECT_TRUE(has_node("habitude.sweep.exe"));
  ASSERT_NE(event("event.habit_tempers"), nullptr);
  ASSERT_FALSE(step_keys().empty());
  EXPECT_EQ(step_keys().front(), "trace.habit");
  EXPECT_EQ(event("event.burst_spread_only")->trace.front().value, "12");
  ASSERT_EQ(state.round.pending_bursts.size(), 1u);
  EXPECT_EQ(state.round.pending_bursts.front().trace.front().key, "trace.habit");
}

// Each condition is broken in turn from the same 12 sightings. The suspicion is filed under pid 99
// and still counts, because a habit is looked up by name alone.
TEST_F(BurstSection, HabitNeedsTwelveSightingsNoNewcomerAndNoSuspicion) {
  state.familiarite[kProgram] = 11;
  EXPECT_FALSE(is_habit(state, kProgram));
  state.familiarite[kProgram] = 12;
  EXPECT_TRUE(is_habit(state, kProgram));
  state.tables.nouveaux_venus.insert(kProgram);
  EXPECT_FALSE(is_habit(state, kProgram));
  state.tables.nouveaux_venus.clear();
  organs::tag_process_organe(state.tables.soupcons, 99, kProgram, "reseau");
  EXPECT_FALSE(is_habit(state, kProgram));
}

TEST_F(BurstSection, AKnownBrowserIsATrustedReference) {
  facts.names[kPid] = "chrome.exe";
  facts.executables[kPid] = "C:\\Program Files\\Google\\chrome.exe";
  // The signature and the checked publisher are both supplied along with the name and path, so the
  // judgement finds its signer without having to wait for it.
  facts.signed_processes = {kPid};
  state.round.perception.process_memory.by_pid[kPid].facts.publisher = {
      .met_in = 1, .checked = true, .signer = "Google LLC"};
  sweep(500, 20, 2);
  round();
  EXPECT_TRUE(state.round.pending_bursts.empty());
  const auto* burst = event("event.burst_spread_only");
  ASSERT_NE(burst, nullptr);
  EXPECT_EQ(burst->trace.back().key, "trace.trusted_reference");
  EXPECT_EQ(burst->trace.back().value, "browser");
}

// The accord's node bears on the ransom hypothesis, so with that slot empty it is left out, while
// the node of the burst itself is still laid.
TEST_F(BurstSection, WithoutTheHypothesisNodeNoTemperingNodeIsLaid) {
  state.hypotheses[kRansomSlot].reset();
  state.accords[kPid] = "Sauvegarde";
  sweep(500, 20, 2);
  round();
  EXPECT_FALSE(has_node("accord.Sauvegarde"));
  EXPECT_TRUE(has_node("rafale sweep.exe"));
}

TEST_F(BurstSection, AnUnnamedProcessIsOnlyReported) {
  // The path stays in the facts: it is the missing name that leaves the burst as a bare report,
  // with one step and no question.
  facts.names.clear();
  sweep(40, 2);
  round();
  ASSERT_EQ(state.round_events.size(), 1u);
  EXPECT_EQ(state.round_events[0].key, "event.burst_unnamed");
  EXPECT_FLOAT_EQ(state.round_events[0].weight, 0.35f);
  ASSERT_EQ(state.round_events[0].trace.size(), 1u);
  EXPECT_EQ(state.round_events[0].trace[0].key, "trace.burst_spread");
  EXPECT_TRUE(state.round.pending_bursts.empty());
}

// The first half shows that context is told even for a weak burst but does not make it strong:
// being away, an earlier suspicion and lost shadow copies add three steps, yet only the suspicion
// lays a node and no loss is noted. The second half repeats the context with a strong burst.
TEST_F(BurstSection, ContextStepsAndTheirNodes) {
  presence.idle_ms = 120'000;
  organs::tag_process_organe(state.tables.soupcons, kPid, kProgram, "leurre");
  state.shadow_loss = ShadowCopyLoss{.lost = 3, .tick = 0};
  // The loss dates from tick 0, so it is 18'000 ticks old, one less than kShadowLossRecentTicks,
  // and still counts as recent.
  mesh.tick = 18'000;
  sweep(500, 20, 1);  // weak: the away and shadow nodes need a strong burst
  round();
  EXPECT_EQ(step_keys(), (std::vector<std::string_view>{"trace.burst_spread", "trace.burst_dirs",
                                                        "trace.burst_user_away", "trace.burst_already_suspect",
                                                        "trace.burst_shadows_lost", "trace.no_loss_no_hold"}));
  EXPECT_FALSE(has_node("absence pendant rafale sweep.exe"));
  EXPECT_FALSE(has_node("cliches perdus pendant rafale sweep.exe"));
  EXPECT_TRUE(has_node("deja remarque sweep.exe"));
  EXPECT_FALSE(state.loss_seen);

  // Two single passes amount to one call with two times: every file is read twice and the burst is
  // strong. A new pid is needed because the first one's burst has already been judged.
  sweep(500, 20, 1, kPid + 1);
  sweep(500, 20, 1, kPid + 1);
  // The name is given after the files were fed, which is early enough, since names are looked up
  // when the round is judged.
  facts.names[kPid + 1] = "other.exe";
  round();
  EXPECT_TRUE(has_node("absence pendant rafale other.exe"));
  EXPECT_TRUE(has_node("cliches perdus pendant rafale other.exe"));
  EXPECT_TRUE(state.loss_seen);
}

}  // namespace
}  // namespace quorv::substrate
