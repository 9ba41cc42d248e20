/*
 * Runs the persistence check against a fake system and follows its memory from one check to the
 * next. A first check records the Run values, task files and channel marks; later checks judge
 * only what is new against them, and the tests read the resulting events, nodes and links. Run
 * values and task files are set as whole lists, while log events are put at the front of their
 * channel. The tick stands still unless a test moves it, so anchors from successive checks
 * normally fall within the same minute.
 */
#include "perception/persistence_check.hpp"

#include <gtest/gtest.h>

#include "perception/fake_watchers.hpp"
#include "perception/listed_nodes.hpp"
#include "substrate/mesh/clue_probe.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

const organs::PresenceRecord kAway{.idle_ms = 300000};
constexpr std::string_view kSystem = "System";
constexpr std::string_view kTasks = "Microsoft-Windows-TaskScheduler/Operational";

// Automatic start and LocalSystem give this service two clues by itself, autostart and system
// account; being away adds the third.
std::string service(std::uint64_t record, std::string_view name) {
  return "<Event><System><EventID>7045</EventID><EventRecordID>" + std::to_string(record) +
         "</EventRecordID></System><EventData><Data Name='ServiceName'>" + std::string(name) +
         "</Data><Data Name='StartType'>auto start</Data><Data Name='AccountName'>LocalSystem</Data></EventData>"
         "</Event>";
}

// The default context is an ordinary user, so such a task earns neither the system-account clue
// nor the autostart one.
std::string task(std::uint64_t record, std::string_view name, std::string_view context = "PC\\alice") {
  return "<Event><System><EventID>106</EventID><EventRecordID>" + std::to_string(record) +
         "</EventRecordID></System><EventData><Data Name='TaskName'>" + std::string(name) +
         "</Data><Data Name='UserContext'>" + std::string(context) + "</Data></EventData></Event>";
}
const organs::PresenceRecord kPresent{.idle_ms = 1000};

class PersistenceCheck : public ::testing::Test {
 protected:
  // The watchers pointer is shared with the fixture, so a test can change the fake after this and
  // the next check sees it.
  void SetUp() override {
    build_fixed_assemblies(state, mesh);
    state.round.watchers = system;
  }
  std::vector<canal::InboxEvent> check(const organs::PresenceRecord& presence) {
    // Emptied so that a test sees one check's events; state.persistence is kept, since the memory
    // between checks is what is tested.
    state.round_events.clear();
    persistence_check(state, mesh, presence);
    return state.round_events;
  }

  // Newest first, as the channel gives them.
  void log(std::string_view channel, std::string xml) {
    auto& events = system->events.channels[std::string(channel)];
    // The reader stops at the first record at or below its mark, so a new event placed behind an
    // old one would not be reached.
    events.insert(events.begin(), std::move(xml));
  }

  Mesh mesh = create_mesh();
  SubstrateState state;
  std::shared_ptr<FakeWatchers> system = std::make_shared<FakeWatchers>();
};

TEST_F(PersistenceCheck, ANewRunValueWhileAwayIsANotice) {
  system->run_values = {"machine\\Updater", "session\\Quorvane"};
  EXPECT_TRUE(check(kAway).empty()) << "the first check only records";

  system->run_values = {"machine\\Updater", "session\\Quorvane", "machine\\Evil"};
  const auto events = check(kAway);
  ASSERT_EQ(events.size(), 1u);
  const canal::InboxEvent& e = events[0];
  EXPECT_EQ(e.key, "event.persistence_new");
  EXPECT_EQ(e.verdict, 1);
  // Away 0.35 and autostart 0.3. A Run value has no known account, so it cannot earn the
  // system-account clue.
  EXPECT_FLOAT_EQ(e.weight, 0.65f);
  EXPECT_EQ(e.message, "inscription au demarrage (T1547.001) : machine\\Evil");
  EXPECT_EQ(e.detail, "machine\\Evil");
  EXPECT_EQ(e.owner, "persistance");
  EXPECT_EQ(step_keys(e), (std::vector<std::string_view>{"clue.persistence_absent", "clue.persistence_autostart",
                                                         "persistence.run_key"}));
  const std::uint32_t node = *e.trace[0].node;
  EXPECT_EQ(mesh.nodes[node].label, "persistance machine\\Evil");
  // Two clues make a notice, not a planted entry, so the node is left unprotected and its link to
  // slot 4 is 0.45 instead of 0.85.
  EXPECT_EQ(mesh.nodes[node].flags & kFlagProtected, 0);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[4]), 0.45f);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[0]), 0.25f);
  EXPECT_FLOAT_EQ(link_weight(mesh, *state.organ_nodes[0], node), 0.7f);

  EXPECT_TRUE(check(kAway).empty()) << "judged once";
}

TEST_F(PersistenceCheck, ARunValueWithTheUserPresentHasOneClueOnly) {
  check(kPresent);
  system->run_values = {"session\\Tool"};
  EXPECT_TRUE(check(kPresent).empty());
  // The anchor is remembered even though it was not a finding, so that another kind of anchor
  // within the minute can still earn the several-anchors clue.
  EXPECT_EQ(state.persistence.recent_anchors.size(), 1u);
}

TEST_F(PersistenceCheck, AValueThatLeavesAndComesBackIsNewAgain) {
  system->run_values = {"machine\\A"};
  check(kPresent);
  system->run_values.clear();
  // The remembered set is replaced by each reading, not added to, so this empty one forgets
  // machine\A.
  check(kAway);
  system->run_values = {"machine\\A"};
  EXPECT_EQ(check(kAway).size(), 1u);
}

TEST_F(PersistenceCheck, RecentAnchorsAreKeptForAMinuteOfTicks) {
  check(kPresent);
  system->run_values = {"machine\\A"};
  check(kPresent);
  // The pair is dropped once its age reaches kRecentAnchorTicks: at 3599 ticks it is still there,
  // at 3600 it is gone.
  mesh.tick += kRecentAnchorTicks - 1;
  system->run_values.clear();
  check(kPresent);
  EXPECT_EQ(state.persistence.recent_anchors.size(), 1u);
  mesh.tick += 1;
  check(kPresent);
  EXPECT_TRUE(state.persistence.recent_anchors.empty());
}

TEST_F(PersistenceCheck, ASystemServiceInstalledWhileAwayIsPlanted) {
  log(kSystem, service(40, "Old"));
  system->tasks = {"\\Vendor\\Old"};
  EXPECT_TRUE(check(kAway).empty()) << "the first check only records";
  // The service already in the log is not judged, but its number becomes the mark; the next check
  // takes only records above 40.
  EXPECT_EQ(state.persistence.event_marks[0], 40u);

  log(kSystem, service(41, "Backdoor"));
  const auto events = check(kAway);
  ASSERT_EQ(events.size(), 1u);
  const canal::InboxEvent& e = events[0];
  EXPECT_EQ(e.key, "event.persistence_planted");
  EXPECT_EQ(e.verdict, 2);
  // The three clues add up to 0.35 + 0.4 + 0.3 = 1.05, which is capped at 1.0. Three clues with
  // away among them are what makes the entry planted.
  EXPECT_FLOAT_EQ(e.weight, 1.0f);
  EXPECT_EQ(e.message, "inscription au demarrage (T1543.003) : Backdoor");
  EXPECT_EQ(step_keys(e), (std::vector<std::string_view>{"clue.persistence_absent", "clue.persistence_system_account",
                                                         "clue.persistence_autostart", "persistence.service"}));
  const std::uint32_t node = *e.trace[0].node;
  EXPECT_NE(mesh.nodes[node].flags & kFlagProtected, 0);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[4]), 0.85f);
  EXPECT_EQ(state.persistence.event_marks[0], 41u);
  EXPECT_TRUE(check(kAway).empty()) << "an event is taken once";
}

TEST_F(PersistenceCheck, ANewTaskWhileThePresentUserWorksIsNeverAFinding) {
  check(kPresent);
  system->tasks = {"\\Vendor\\Update"};
  // The task channel was empty at the first check and has no mark, so this event only sets one.
  // The task is judged through its file alone, which earns no clue but leaves its source in
  // recent_anchors.
  log(kTasks, task(5, "\\Vendor\\Update"));
  EXPECT_TRUE(check(kPresent).empty());
  // A Run value in the same minute: autostart and several kinds of anchor.
  system->run_values = {"session\\Tool"};
  const auto events = check(kPresent);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, "session\\Tool");
  // Autostart 0.3 and several anchors 0.5, the task's source from the check before being the
  // second kind.
  EXPECT_FLOAT_EQ(events[0].weight, 0.8f);
  EXPECT_EQ(step_keys(events[0]),
            (std::vector<std::string_view>{"clue.persistence_autostart", "clue.persistence_several_anchors",
                                           "persistence.run_key"}));
}

TEST_F(PersistenceCheck, EachChannelKeepsItsOwnMark) {
  log(kSystem, service(5000, "Busy"));
  log(kTasks, task(7, "\\Old"));
  check(kPresent);
  // The System log's numbers are far above the task log's: a new task is
  // still taken.
  log(kTasks, task(8, "\\Planted", "NT AUTHORITY\\SYSTEM"));
  const auto events = check(kAway);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "inscription au demarrage (T1053.005) : \\Planted");
  // Away 0.35 and the system's account 0.4. With two clues the verdict stays at 1, although SYSTEM
  // registered the task.
  EXPECT_FLOAT_EQ(events[0].weight, 0.75f);
  EXPECT_EQ(events[0].verdict, 1);
  EXPECT_EQ(state.persistence.event_marks[0], 5000u);
  EXPECT_EQ(state.persistence.event_marks[1], 8u);

  // A channel that had no mark (empty until now) only records at first.
  log("Microsoft-Windows-WMI-Activity/Operational",
      "<Event><EventID>5861</EventID><EventRecordID>3</EventRecordID><ESS>root\\subscription</ESS>"
      "<CONSUMER>CommandLineEventConsumer=\"x\"</CONSUMER></Event>");
  // Judged, this consumer would have four clues; having no mark on its channel is what keeps it
  // silent.
  EXPECT_TRUE(check(kAway).empty());
  EXPECT_EQ(state.persistence.event_marks[2], 3u);
}

TEST_F(PersistenceCheck, AFloodOfRunValuesIsJournalledAsItsFirstFewAndOneEvent) {
  log(kSystem, service(40, "Old"));
  check(kAway);
  log(kSystem, service(41, "Backdoor"));
  for (int i = 0; i < 1000; ++i) {
    system->run_values.push_back("session\\Run" + std::to_string(i));
    system->run_values.push_back("session\\Once" + std::to_string(i));
  }
  for (int i = 0; i < 1000; ++i) system->tasks.push_back("\\Flood\\T" + std::to_string(i));
  // The user is present. The service is judged first, when no other kind has been seen, and gets
  // 0.4 + 0.3 = 0.7. Each Run value after it gets autostart and several anchors, 0.8. The task
  // files get the several-anchors clue only and are no findings.
  const auto events = check(kPresent);
  ASSERT_EQ(events.size(), 17u);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(events[i].key, "event.persistence_new") << i;
    EXPECT_FLOAT_EQ(events[i].weight, 0.8f) << i << ": autostart and several kinds of anchor outweigh the service";
  }
  std::size_t nodes = 0;
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i)
    if (mesh.role[i] != NodeRole::free && mesh.nodes[i].owner == "persistance") ++nodes;
  EXPECT_EQ(nodes, kListedLaysEachCheck) << "the gravest take nodes; the rest are judged and counted without";
  const canal::InboxEvent& rest = events[16];
  EXPECT_EQ(rest.key, "event.persistence_more");
  // 2000 Run values and one service make 2001 findings; 16 are told one by one, which leaves 1985.
  EXPECT_EQ(rest.detail, "1985") << "the service and the Run values not told; the task files earn one clue each";
  EXPECT_EQ(rest.message, "1985 autres inscriptions au demarrage");
  EXPECT_EQ(rest.owner, "persistance");
  EXPECT_EQ(rest.verdict, 1);
  EXPECT_FLOAT_EQ(rest.weight, 0.8f) << "autostart and several kinds of anchor";
  EXPECT_EQ(state.persistence.recent_anchors.size(), 3u) << "one pair a kind of anchor";
  EXPECT_TRUE(check(kPresent).empty());
}

TEST_F(PersistenceCheck, EveryFindingIsJudgedAndTheGravestAreTold) {
  // Two digits in every name keep the sorted order of the set equal to the counting order, so
  // Run29 is the last Run value judged.
  check(kAway);
  // Run values come before tasks, and earn fewer clues.
  for (int i = 0; i < 20; ++i) system->run_values.push_back("session\\Run" + std::to_string(10 + i));
  system->tasks = {"\\Flood\\Late"};
  const auto events = check(kAway);
  // The 20 Run values and the task make 21 findings: 16 told and one event counting the other 5.
  // The Run values weigh 0.35 + 0.3 = 0.65. The task is judged last, when two kinds have been
  // seen, and moves to the front with 0.35 + 0.5 = 0.85.
  ASSERT_EQ(events.size(), 17u);
  EXPECT_EQ(events[0].detail, "\\Flood\\Late");
  EXPECT_FLOAT_EQ(events[0].weight, 0.85f) << "away and several kinds of anchor";
  EXPECT_EQ(events[16].detail, "5");
  EXPECT_TRUE(has_node(mesh, "persistance \\Flood\\Late"));
  EXPECT_FALSE(has_node(mesh, "persistance session\\Run29")) << "judged and counted, past the nodes a check lays";
}

}  // namespace
}  // namespace quorv::substrate
