/*
 * Checks the reaction to a distress press through what it leaves behind: questions, report text,
 * journalled events, and the node and links in the mesh. Most tests fill a SubstrateState by hand
 * and call distress_reaction directly; one first runs perception passes so that familiarity and
 * newcomers are set by the process watch. The cooldown and the journalling of a linked report name
 * go through run_round, which turns a raised press counter into a reaction. Files live in a
 * temporary folder of the running test.
 */
#include "substrate/distress_reaction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "perception/fake_perception.hpp"
#include "substrate/round.hpp"
#include "substrate/state/familiar.hpp"
#include "substrate/state/press_targets.hpp"

namespace quorv::substrate {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they were written, so exact comparisons hold. A file that can't
// be opened reads as an empty string, which makes a search for report text fail instead of
// throwing.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The name includes the current test's name, so tests don't share a folder; it must be built
// inside a running test, since current_test_info() is null elsewhere. Removal at construction
// clears what an interrupted run left, and removal at destruction lets a loop build a new fixture
// for each case.
struct TempFolder {
  fs::path path = fs::temp_directory_path() /
                  ("quorv-distress-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempFolder() { fs::remove_all(path); }
  ~TempFolder() { fs::remove_all(path); }
};

struct DistressFixture {
  Mesh mesh = create_mesh();
  SubstrateState state;
  TempFolder folder;

  // The report folder is a subfolder that doesn't exist yet, so any test that reads the report
  // also proves that the reaction creates the folder and its parent. Pid 77 is the guard's own,
  // used by the case where the guard is in the foreground.
  DistressFixture() {
    state.round.own_pid = 77;
    state.round.report_folder = folder.path / "Quorvane";
  }
  void suspect(std::uint32_t pid, std::string name) {
    organs::tag_process_organe(state.tables.soupcons, pid, name, "fichiers");
  }
  // Without a name the pid gets no process record, which is how a test reaches the path where a
  // foreground pid is known but its program isn't.
  void foreground(std::uint32_t pid, std::optional<std::string> name) {
    state.presence = PresenceSeen{{1500, pid}, {}};
    if (name) state.tables.processus_sysinfo[pid] = *name;
  }
  // Keeps the order in which the questions were pushed, so comparisons check order as well as
  // content. value() throws if a question carries no pid, which fails the test.
  std::vector<std::uint32_t> question_pids() const {
    std::vector<std::uint32_t> pids;
    for (const Question& q : state.round.round_questions) pids.push_back(q.pid.value());
    return pids;
  }
  std::string report() const { return read_file(*state.round.report_folder / "urgence.txt"); }
};

struct FreezeCase {
  const char* what;
  std::uint32_t foreground_pid;
  std::optional<std::string> foreground_name;  // none: no process record for it
  // Set only in rows that have a foreground name, because the loop dereferences that name to
  // remember the program.
  bool familiar;
  bool newcomer;  // appeared during this run
  std::vector<std::uint32_t> questions;
  // The text expected after the report's foreground label, down to the end of its line. It names
  // the foreground program even when that program is not asked about.
  const char* foreground_line;
};

TEST(DistressReaction, SuspectsAndAnUnfamiliarForegroundProgramAreAskedAboutInPidOrder) {
  const FreezeCase cases[] = {
      {"unfamiliar foreground", 3000, "notes.exe", false, false, {812, 3000, 4120}, "notes.exe"},
      {"foreground already suspect", 812, "cmd.exe", false, false, {812, 4120}, "cmd.exe"},
      {"familiar foreground", 3000, "notes.exe", true, false, {812, 4120}, "notes.exe"},
      {"familiar only since it appeared in this run", 3000, "notes.exe", true, true, {812, 3000, 4120}, "notes.exe"},
      {"the guard itself", 77, "quorv-guard.exe", false, false, {812, 4120}, "quorv-guard.exe"},
      {"no process record",
       3000,
       std::nullopt,
       false,
       false,
       {812, 4120},
       "aucun (session verrouillee ou bureau securise)"},
  };
  for (const FreezeCase& c : cases) {
    SCOPED_TRACE(c.what);
    DistressFixture f;
    // Added with the higher pid first, so the expected 812 before 4120 comes from the sort and not
    // from the order of insertion.
    f.suspect(4120, "chiffre.exe");
    f.suspect(812, "cmd.exe");
    f.foreground(c.foreground_pid, c.foreground_name);
    if (c.familiar) remember_program(f.state, *c.foreground_name);
    // Being remembered would normally exempt notes.exe; its presence among the newcomers cancels
    // that, so 3000 is asked about again.
    if (c.newcomer) f.state.tables.nouveaux_venus.insert(*c.foreground_name);

    distress_reaction(f.state, f.mesh, 1797250000);

    EXPECT_EQ(f.question_pids(), c.questions);
    for (const Question& q : f.state.round.round_questions) {
      EXPECT_EQ(q.reason, "ask.distress");
      EXPECT_TRUE(q.detail.empty());
      EXPECT_FALSE(q.exe);
    }
    ASSERT_EQ(f.state.round_events.size(), 1u);
    const canal::InboxEvent& event = f.state.round_events[0];
    const std::string count = std::to_string(c.questions.size());
    EXPECT_EQ(event.message, "Signal de detresse : " + count + " programme(s) gele(s)");
    EXPECT_EQ(event.detail, count);
    EXPECT_EQ(event.verdict, canal::kSuspect);
    EXPECT_NE(f.report().find("Programme au premier plan   : " + std::string(c.foreground_line) + "\n"),
              std::string::npos);
  }
}

// The process watch names the foreground program and marks what appeared in
// this run; the reaction freezes a newcomer even though it was seen a round ago.
TEST(DistressReaction, AForegroundProgramStartedDuringTheRunIsFrozenAfterThePassSawIt) {
  PerceptionFixture p;
  // Remembered before the first pass, so that pass doesn't count it as a newcomer. fresh.exe first
  // shows up in the second pass, which both remembers it and marks it as new, hence a question for
  // pid 31 and none for pid 10.
  remember_program(p.state, "explorer.exe");  // familiar from earlier runs
  p.system->rows = {row(10, "explorer.exe")};
  p.pass();
  p.system->rows.push_back(row(31, "fresh.exe", 10));
  p.pass();
  ASSERT_TRUE(is_familiar_program(p.state, "fresh.exe")) << "remembered at its first sighting";

  struct Case {
    std::uint32_t foreground;
    std::vector<std::uint32_t> questions;
  };
  for (const Case& c : {Case{31, {31}}, Case{10, {}}}) {
    // The reaction appends to this list and both cases share one state, so without clearing it the
    // second case would still see pid 31.
    p.state.round.round_questions.clear();
    p.state.presence = PresenceSeen{{1500, c.foreground}, {}};
    distress_reaction(p.state, p.mesh, 1797250000);
    std::vector<std::uint32_t> asked;
    for (const Question& q : p.state.round.round_questions) asked.push_back(q.pid.value());
    EXPECT_EQ(asked, c.questions) << "foreground " << c.foreground;
  }
}

// A process whose accusation waits for its file's reading (a started
// program's clues, a newcomer's flow, a file sweep) is as suspect to the user
// who presses: frozen and listed, while its process runs; not once its
// process ended, though its pid names another process.
TEST(DistressReaction, ProcessesWhoseAccusationWaitsAreFrozenAndListedWhileTheyRun) {
  DistressFixture f;
  f.suspect(812, "cmd.exe");
  const auto waiting_suspect = [&](std::uint32_t pid, std::string name, bool ended = false) {
    f.state.tables.soupcons_en_attente.push_back(
        {SuspectProcess{std::move(name), pid, {}}, "C:\\Users\\u\\x.exe", 1, ended});
  };
  const auto waiting_flow = [&](std::uint32_t pid, std::string name, bool ended = false) {
    f.state.tables.flux_en_attente.push_back(
        {{pid, 443, {203, 0, 113}}, std::move(name), {"C:\\Users\\u\\y.exe", 1}, false, std::nullopt, ended});
  };
  const auto waiting_sweep = [&](std::uint32_t pid, std::string name, bool ended = false) {
    f.state.tables.rafales_en_attente.push_back({.pid = pid, .program = std::move(name), .process_ended = ended});
  };
  // Each waiting table gets a running process, one whose pid is absent from pids_connus, and one
  // marked as ended although its pid is there. Pid 812 is also a plain suspect and 7000 waits on
  // two flows, yet each must come out once.
  waiting_suspect(5000, "attend.exe");
  waiting_suspect(812, "cmd.exe");
  waiting_suspect(6000, "parti.exe");
  waiting_suspect(5100, "remplace.exe", true);
  waiting_flow(7000, "nouveau.exe");
  waiting_flow(7000, "nouveau.exe");
  waiting_flow(6100, "fini.exe");
  waiting_flow(7100, "remplace.exe", true);
  waiting_sweep(9000, "chiffre.exe");
  waiting_sweep(6200, "fini.exe");
  waiting_sweep(9100, "remplace.exe", true);
  // Pids 6000, 6100 and 6200 are left out, so their processes count as gone. 5100, 7100 and 9100
  // are in, so only their ended mark can exclude them; what remains is 812, 5000, 7000 and 9000.
  f.state.tables.pids_connus = {812, 5000, 5100, 7000, 7100, 9000, 9100};

  distress_reaction(f.state, f.mesh, 0);

  EXPECT_EQ(f.question_pids(), (std::vector<std::uint32_t>{812, 5000, 7000, 9000}));
  EXPECT_NE(f.report().find("  PID 812     cmd.exe\n  PID 5000    attend.exe\n  PID 7000    nouveau.exe\n"
                            "  PID 9000    chiffre.exe\n\n"),
            std::string::npos)
      << f.report();
  EXPECT_EQ(f.state.round_events[0].detail, "4");
  EXPECT_EQ(press_targets(f.state).size(), 4u) << "what the snapshot counts as suspects";
}

TEST(DistressReaction, NothingToFreezeStillLeavesTheReportTheNodeAndTheEvent) {
  DistressFixture f;
  // These modifiers and this key must come back as "Ctrl + Alt + D" in the first trace step below.
  f.state.distress_combo = {2 | 1, 0x44};
  f.state.tables.unites_programmes["chiffre.exe"] = create_node(f.mesh, "chiffre.exe", "processus").index;

  distress_reaction(f.state, f.mesh, 0);

  EXPECT_TRUE(f.state.round.round_questions.empty());
  EXPECT_EQ(f.state.distress_reactions, 1u);
  EXPECT_NE(f.report().find("Procedure numero            : 1\n"), std::string::npos);
  EXPECT_NE(f.report().find("  (aucun suspect vivant, rien a geler)\n"), std::string::npos);

  ASSERT_EQ(f.state.round_events.size(), 1u);
  const canal::InboxEvent& event = f.state.round_events[0];
  EXPECT_EQ(event.owner, "detresse");
  EXPECT_EQ(event.key, "event.distress_pressed");
  EXPECT_EQ(event.message, "Signal de detresse : 0 programme(s) gele(s)");
  ASSERT_EQ(event.trace.size(), 2u);
  EXPECT_EQ(event.trace[0].value, "Ctrl + Alt + D");
  EXPECT_EQ(event.trace[0].key, "trace.distress_hotkey");
  EXPECT_EQ(event.trace[1].value, "0");
  EXPECT_TRUE(event.trace[1].inferred);
  ASSERT_TRUE(event.trace[0].node);
  const MeshNode& node = f.mesh.nodes[*event.trace[0].node];
  // Masking with both flags and comparing with both requires the two together; a plain non-zero
  // test would pass with just one of them.
  EXPECT_EQ(node.flags & (kFlagProtected | kFlagPerceived), kFlagProtected | kFlagPerceived);
}

TEST(DistressReaction, FrozenProgramsWithAMeshUnitAreLinkedToTheDistressNode) {
  DistressFixture f;
  f.suspect(4120, "chiffre.exe");
  f.suspect(812, "cmd.exe");
  const std::uint32_t unit = create_node(f.mesh, "chiffre.exe", "processus").index;
  f.state.tables.unites_programmes["chiffre.exe"] = unit;

  distress_reaction(f.state, f.mesh, 0);

  const std::uint32_t node = *f.state.round_events[0].trace[0].node;
  ASSERT_EQ(f.mesh.outgoing[node].size(), 1u) << "cmd.exe has no unit";
  // outgoing holds positions in the link arrays, not node indices; the same position reads the
  // target and kind from links and the weight from link_weight.
  const std::uint32_t position = f.mesh.outgoing[node][0];
  EXPECT_EQ(f.mesh.links[position].to, unit);
  EXPECT_EQ(f.mesh.links[position].kind, LinkKind::causality);
  EXPECT_FLOAT_EQ(f.mesh.link_weight[position], 0.9f);
}

TEST(DistressReaction, WithoutAReportFolderNoFileIsWrittenAndTheRestHappens) {
  DistressFixture f;
  f.suspect(812, "cmd.exe");
  f.state.round.report_folder.reset();
  distress_reaction(f.state, f.mesh, 0);
  // The fixture removed this folder when it was built and never creates it, so its absence shows
  // that the reaction wrote nothing there.
  EXPECT_FALSE(fs::exists(f.folder.path));
  EXPECT_EQ(f.question_pids(), std::vector<std::uint32_t>{812});
  EXPECT_EQ(f.state.round_events.size(), 1u);
}

TEST(DistressReaction, TheReportIsRenamedOverItsNameAndNeverWrittenThroughALink) {
  TempFolder folder;
  fs::create_directories(folder.path);
  const fs::path elsewhere = folder.path / "ailleurs.txt";
  std::ofstream(elsewhere) << "intact";
  const fs::path report = folder.path / "urgence.txt";
  // Longer than the text that replaces it: overwriting in place without truncation would leave a
  // tail, which the exact comparison below would catch.
  std::ofstream(report) << "rapport precedent, plus long que le nouveau\n";

  EXPECT_EQ(write_emergency_report(folder.path, "rapport\n"), organs::Replacement::written);
  EXPECT_EQ(read_file(report), "rapport\n");

  // The name has to be free first, since creating a link fails when its target name exists. The
  // untouched text of ailleurs.txt then shows that nothing was written through the shared file.
  fs::remove(report);
  fs::create_hard_link(elsewhere, report);
  EXPECT_EQ(write_emergency_report(folder.path, "rapport\n"), organs::Replacement::linked);
  EXPECT_EQ(read_file(elsewhere), "intact");

  fs::remove(report);
  // Creating symbolic links can need a privilege, on Windows for instance, so a refusal ends the
  // test early with the hard link case already checked.
  std::error_code ec;
  fs::create_symlink(elsewhere, report, ec);
  if (ec) return;  // no symbolic links here
  EXPECT_EQ(write_emergency_report(folder.path, "rapport\n"), organs::Replacement::linked);
  EXPECT_EQ(read_file(elsewhere), "intact");
}

TEST(DistressReaction, AReportNameLinkedToAnotherFileIsJournalled) {
  DistressFixture f;
  fs::create_directories(*f.state.round.report_folder);
  const fs::path elsewhere = *f.state.round.report_folder / "ailleurs.txt";
  std::ofstream(elsewhere) << "intact";
  fs::create_hard_link(elsewhere, *f.state.round.report_folder / "urgence.txt");
  // Raising the press counter stands for a press; run_round notices it and calls the reaction, so
  // the linked-name event is checked at the level of a whole round.
  ++f.state.distress_presses;
  run_round(f.state, f.mesh, 0.0f);
  EXPECT_EQ(read_file(elsewhere), "intact");
  EXPECT_EQ(std::ranges::count_if(f.state.round_events,
                                  [](const canal::InboxEvent& e) { return e.key == "event.linked_name_left"; }),
            1);
}

TEST(DistressReaction, PressesInsideTheCooldownGiveNoSecondReaction) {
  DistressFixture f;
  std::vector<std::uint64_t> reaction_ticks;
  // Presses at 0 s, 2 s and 6 s at 60 ticks a second.
  for (std::uint64_t tick = 1; tick <= 400; ++tick) {
    f.mesh.tick = tick;
    // At 60 ticks a second, tick 121 is 120 ticks or 2 s after the first press, and tick 361 is
    // 360 ticks or 6 s after it. Only the press at 2 s falls inside the cooldown.
    if (tick == 1 || tick == 121 || tick == 361) ++f.state.distress_presses;
    run_round(f.state, f.mesh, 0.0f);
    // Events are read after every round, so the exact list of ticks also shows that a reaction is
    // reported in its own round and doesn't reappear in later ones.
    for (const canal::InboxEvent& event : f.state.round_events)
      if (event.key == "event.distress_pressed") reaction_ticks.push_back(tick);
  }
  EXPECT_EQ(reaction_ticks, (std::vector<std::uint64_t>{1, 361}));
  EXPECT_EQ(f.state.distress_reactions, 2u);
}

}  // namespace
}  // namespace quorv::substrate
