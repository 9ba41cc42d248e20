/*
 * Checks what a start does with the markers of an earlier run and what it journals about them. The
 * marker tests write a file in a temporary folder, run the lift or the resume against a fake
 * platform, then read back what the platform recorded, the state object, and whether the marker is
 * still there. The StartEvents tests need no marker: they hand ready-made StartFacts to
 * post_start_events and compare the journal's recent events by key and order. One test joins both
 * halves by running prepare_substrate on a marker.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "reactions/fake_platform.hpp"
#include "reactions/frozen_programs.hpp"
#include "substrate/setup.hpp"
#include "substrate/start_events.hpp"
#include "substrate/state/isolation_lift.hpp"
#include "substrate/state/marker_files.hpp"

namespace quorv::substrate {
namespace {

using testing::FakePlatform;

// Base names of the two rules. The tests append " - a.exe" for a rule tied to one program; the
// bare pair is what the lift falls back to when a marker names no usable rule.
const std::string kOut = "Quorvane - isolement (sortant)";
const std::string kIn = "Quorvane - isolement (entrant)";

class MarkerFolder : public ::testing::Test {
 protected:
  // The folder carries the running test's name, so tests of this fixture do not share one.
  // Clearing it first removes what an aborted run left behind. The marker paths are set here but
  // no file is created: each test starts without a marker.
  MarkerFolder() {
    folder = std::filesystem::temp_directory_path() /
             ("quorv-start-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    isolation.marker = folder / "isolement.marque";
    frozen.marker = folder / "gel.marque";
  }
  ~MarkerFolder() override { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
  IsolationState isolation;
  FrozenPrograms frozen;
  FakePlatform platform;
};

// Names of the rules that netsh was asked to delete, in call order, refused deletions included.
// The name is the fifth argument, in the form "name=...", and substr(5) drops that five-character
// prefix.
std::vector<std::string> deleted_names(const responses::testing::FakeNetsh& netsh) {
  std::vector<std::string> names;
  for (const auto& args : netsh.calls)
    if (args[2] == "delete") names.push_back(args[4].substr(5));
  return names;
}

TEST_F(MarkerFolder, NoIsolationMarkerNoLift) {
  // Without a marker the lift returns an empty result and runs no command at all, so an ordinary
  // start leaves the firewall alone.
  EXPECT_FALSE(lift_leftover_isolation(isolation, platform.netsh(), platform.now()));
  EXPECT_TRUE(platform.firewall.calls.empty());
}

// A marker line counts when it holds the outbound name, then the inbound one, both built on the
// base names. Other lines are dropped one by one, and a marker left with no valid line still lifts
// the base pair: the file's presence alone says a cut was in force.
TEST_F(MarkerFolder, IsolationMarkerCases) {
  struct Case {
    std::string name;
    std::string marker;
    std::vector<std::string> removed;
  };
  // Line a ends in LF and line b in CR LF, so the two-line case also shows that the carriage
  // return does not end up in the last rule's name.
  const std::string a = "regle\t" + kOut + " - a.exe\t" + kIn + " - a.exe\n";
  const std::string b = "regle\t" + kOut + " - b.exe\t" + kIn + " - b.exe\r\n";
  const std::vector<Case> cases = {
      {"heading only: the base pair", "isolement en cours\n", {kOut, kIn}},
      {"two lines",
       "isolement en cours\n" + a + b,
       {kOut + " - a.exe", kIn + " - a.exe", kOut + " - b.exe", kIn + " - b.exe"}},
      {"one tab only is skipped", "regle\t" + kOut + " - a.exe\n", {kOut, kIn}},
      {"extra fields ignored", "regle\t" + kOut + "\t" + kIn + "\tmore\n", {kOut, kIn}},
      {"foreign rule names refused", "regle\tRemote Desktop\tFile Sharing\n", {kOut, kIn}},
      {"directions swapped refused", "regle\t" + kIn + "\t" + kOut + "\n", {kOut, kIn}},
      {"quote in a name refused", "regle\t" + kOut + " - \" x\t" + kIn + "\n", {kOut, kIn}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The platform and the isolation state live through the whole loop; without this, the calls of
    // earlier cases would be counted in this one.
    platform.firewall.calls.clear();
    // The firewall holds exactly the rules that should go, so an empty set afterwards means none
    // was missed. The comparison with deleted_names catches the opposite mistake, a deletion that
    // was not expected.
    for (const std::string& name : c.removed) platform.firewall.rules.insert(name);
    ASSERT_TRUE(write_marker(isolation.marker, c.marker));
    const auto lift = lift_leftover_isolation(isolation, platform.netsh(), platform.now());
    ASSERT_TRUE(lift);
    EXPECT_EQ(deleted_names(platform.firewall), c.removed);
    EXPECT_EQ(lift->removed, c.removed.size());
    EXPECT_EQ(lift->commands.size(), c.removed.size());
    EXPECT_TRUE(platform.firewall.rules.empty());
    EXPECT_FALSE(marker_exists(isolation.marker));
    EXPECT_TRUE(isolation.rules.empty());
    EXPECT_EQ(isolation.status, IsolationStatus::Open);
    EXPECT_TRUE(isolation.last_rule_change);
  }
}

TEST_F(MarkerFolder, FailedDeletionsStayInForceAndInTheMarker) {
  const RulePair a{kOut + " - a.exe", kIn + " - a.exe"};
  const RulePair b{kOut + " - b.exe", kIn + " - b.exe"};
  ASSERT_TRUE(write_marker(isolation.marker, isolation_marker_text({a, b})));
  // The four names of the marker thus meet three outcomes: one rule absent, two deleted, one
  // refused.
  platform.firewall.rules = {a.inbound, b.outbound, b.inbound};  // a.outbound is already gone
  platform.firewall.refused_deletes = {b.inbound};

  const auto lift = lift_leftover_isolation(isolation, platform.netsh(), platform.now());
  ASSERT_TRUE(lift);
  // An absent rule counts as removed: a.outbound, a.inbound and b.outbound make three, and the
  // refused b.inbound is left out.
  EXPECT_EQ(lift->removed, 3u);
  // The pair is kept whole although its outbound rule is gone, because a marker line holds both
  // names. The rewritten marker drops pair a, so the next start works on b alone.
  EXPECT_EQ(isolation.rules, (std::vector<RulePair>{b}));
  EXPECT_EQ(isolation.status, IsolationStatus::Failed);
  EXPECT_EQ(isolation.error, "access denied: " + b.inbound);
  EXPECT_EQ(read_marker(isolation.marker), isolation_marker_text({b}));

  platform.firewall.refused_deletes.clear();  // the next start retries and succeeds
  // Two again, because b.outbound, deleted the first time, is now absent and counts as removed
  // along with b.inbound.
  EXPECT_EQ(lift_leftover_isolation(isolation, platform.netsh(), platform.now())->removed, 2u);
  EXPECT_FALSE(marker_exists(isolation.marker));
  EXPECT_EQ(isolation.status, IsolationStatus::Open);
}

TEST_F(MarkerFolder, TheStartSaysALeftoverCutWasLiftedOnlyWhenARuleWas) {
  const RulePair a{kOut + " - a.exe", kIn + " - a.exe"};
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "every deletion refused" : "deleted");
    ASSERT_TRUE(write_marker(isolation.marker, isolation_marker_text({a})));
    platform.firewall.rules = {a.outbound, a.inbound};
    platform.firewall.refused_deletes.clear();
    if (refused) platform.firewall.refused_deletes = {a.outbound, a.inbound};
    // A fresh substrate for each pass keeps the first pass's event out of the second's journal.
    // The setup gets the folder alone and finds the marker in it by its file name.
    Substrate s;
    prepare_substrate(s, SetupFacts{.marker_folder = folder}, canal::SubstrateStart{}, platform);

    const auto recovered = std::ranges::find_if(
        s.journal.recent_events, [](const RecentEvent& e) { return e.event.key == "event.isolation_recovered"; });
    // The event must be missing exactly when the deletions were refused: announcing a lift while
    // the rules still cut the network would mislead the user.
    EXPECT_EQ(recovered == s.journal.recent_events.end(), refused);
    if (!refused) {
      EXPECT_EQ(recovered->event.detail, "2");
    }
    EXPECT_EQ(s.state.isolation.status, refused ? IsolationStatus::Failed : IsolationStatus::Open);
    EXPECT_EQ(marker_exists(isolation.marker), refused);
  }
}

TEST(FrozenMarker, ParsesOnlyWellFormedLines) {
  // Kept: "12 a.exe", and "+13  b c.exe " with its plus sign, its outer blanks and its CR removed
  // but its inner blank preserved. Dropped: a negative pid, a pid with a letter, a missing name, a
  // blank name, a sign without digits, and 4294967296, which is one more than 32 bits can hold.
  const auto entries = parse_frozen_marker(
      "12 a.exe\n+13  b c.exe \r\n-14 d.exe\n1x e.exe\n15\n16 \n+ f.exe\n4294967296 g.exe\n 17 h.exe");
  // The last line splits at its leading blank: an empty pid.
  EXPECT_EQ(entries, (std::vector<FrozenEntry>{{12, "a.exe"}, {13, "b c.exe"}}));
}

TEST(FrozenMarker, NamesCompareWithoutAsciiCase) {
  EXPECT_TRUE(same_program_name("NOTEPAD.EXE", "notepad.exe"));
  EXPECT_FALSE(same_program_name("notepad.exe", "notepad.ex"));
  // The bytes are the UTF-8 forms of an upper-case and a lower-case e with acute accent, which
  // stay different.
  EXPECT_FALSE(same_program_name("\xC3\x89.exe", "\xC3\xA9.exe"));  // only ASCII letters fold
}

TEST_F(MarkerFolder, LeftoverHoldsResumeOnlyTheSameProgram) {
  // Three fates: pid 10 still runs the same program under another case, pid 11 no longer exists,
  // and pid 12 now belongs to another program, which must not be resumed in its place.
  ASSERT_TRUE(write_marker(frozen.marker, "10 EVIL.exe\n11 gone.exe\n12 reused.exe\n"));
  platform.processes = {{10, "evil.exe"}, {12, "other.exe"}};
  const auto resumed = resume_leftover_holds(frozen, platform);
  // The returned entry keeps the marker's spelling, not that of the process table.
  EXPECT_EQ(resumed, (std::vector<FrozenEntry>{{10, "EVIL.exe"}}));
  EXPECT_EQ(platform.resumed, (std::vector<std::uint32_t>{10}));
  // The marker goes even though two entries were not resumed, so a later start will not try those
  // pids again.
  EXPECT_FALSE(marker_exists(frozen.marker));
}

TEST_F(MarkerFolder, NoFrozenMarkerTouchesNothing) {
  EXPECT_TRUE(resume_leftover_holds(frozen, platform).empty());
  EXPECT_TRUE(platform.resumed.empty());
}

TEST_F(MarkerFolder, FrozenMarkerFollowsTheHeldTable) {
  // Names and open processes sit in two tables keyed by the same pid, so the test fills both by
  // hand before saving.
  frozen.programs = {{7, "a.exe"}, {9, "b.exe"}};
  for (std::uint32_t pid : {7u, 9u}) {
    platform.running[pid].suspended = true;
    frozen.processes[pid] = platform.open_process(pid, 0);
  }
  save_frozen_marker(frozen);
  EXPECT_EQ(read_marker(frozen.marker), "7 a.exe\n9 b.exe\n");
  // Pid 8 is not held: the call reports false, and the next marker read shows that only pid 7 was
  // taken out.
  EXPECT_FALSE(unfreeze_process(frozen, 8));
  EXPECT_TRUE(unfreeze_process(frozen, 7));
  EXPECT_EQ(read_marker(frozen.marker), "9 b.exe\n");
  EXPECT_TRUE(unfreeze_process(frozen, 9));
  // Releasing the last program deletes the marker instead of leaving an empty one.
  EXPECT_FALSE(marker_exists(frozen.marker));
  EXPECT_EQ(platform.resumed, (std::vector<std::uint32_t>{7, 9}));
}

// Report with the first n measures applied, in the order hardening_summary lists them. n must not
// exceed 5, the size of the flag array. Console mode is set apart because it is not one of the
// counted measures.
canal::HardeningReport measures(int n, bool console) {
  canal::HardeningReport r;
  bool* flags[] = {&r.dynamic_code, &r.extension_points, &r.image_load, &r.strict_handles, &r.process_rights};
  for (int i = 0; i < n; ++i) *flags[i] = true;
  r.console_mode = console;
  return r;
}

TEST(HardeningSummary, ListsAppliedMeasuresInOrder) {
  EXPECT_EQ(hardening_summary(measures(0, false)), "aucun durcissement n'a pu etre pose");
  EXPECT_EQ(hardening_summary(measures(2, false)), "code dynamique interdit, points d'extension desactives");
  // With n = 4 process_rights stays false, so "processus verrouille" is missing, and the console
  // entry closes the list.
  EXPECT_EQ(hardening_summary(measures(4, true)),
            "code dynamique interdit, points d'extension desactives, chargement d'images restreint, handles stricts, "
            "processus arretable (hors service, volontaire)");
}

// What post_start_events needs, with no setup run. The journal has no sender unless a test
// installs one, which decides the first event posted.
struct StartRun {
  SubstrateState state;
  Mesh mesh = create_mesh();
  JournalState journal;
  FakePlatform platform;

  std::vector<std::string_view> keys() const {
    std::vector<std::string_view> k;
    for (const auto& e : journal.recent_events) k.push_back(e.event.key);
    return k;
  }
  // First event with this key, so of two events sharing a key the earlier is returned. Throwing
  // makes an absent event fail the test, since there is no reference to return.
  const canal::InboxEvent& event(std::string_view key) const {
    for (const auto& e : journal.recent_events)
      if (e.event.key == key) return e.event;
    throw std::runtime_error("no such event");
  }
};

TEST(StartEvents, CleanServiceStartPostsThreeEvents) {
  StartRun run;
  run.state.vault.emplace();
  auto channel = journal::make_journal_channel(std::make_shared<journal::JournalCounters>());
  run.journal.sender = std::move(channel.sender);
  StartFacts facts{.heartbeat = {canal::HeartbeatReading::Absent, 0}, .hardening = measures(5, false)};
  post_start_events(facts, run.state, run.mesh, run.journal, run.platform);

  EXPECT_EQ(run.keys(),
            (std::vector<std::string_view>{"event.journal_ready", "event.distress_delegated", "event.hardening"}));
  EXPECT_EQ(run.event("event.hardening").detail, "5");
  EXPECT_EQ(run.event("event.hardening").verdict, canal::kNormal);
  EXPECT_EQ(run.event("event.distress_delegated").message,
            "geste d'urgence : Ctrl + Alt + Shift + A \xE2\x80\x94 tenu par la console");
  // The same three events also reached the channel, stamped with the journal's session.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(channel.receiver.try_next()->session, run.journal.session);
  EXPECT_TRUE(run.platform.vault_saves_at_tick.empty());
}

TEST(StartEvents, AVaultCreatedAtThisStartIsSavedAtOnceWithoutAnAlarm) {
  StartRun run;
  run.state.vault.emplace();
  // This status takes the quiet branch: one save, no event and no vault_event, because a new vault
  // is not a sign of tampering.
  run.state.vault->status = state::VaultStatus::first;
  StartFacts facts{.heartbeat = {canal::HeartbeatReading::Absent, 0}, .hardening = measures(5, false)};
  post_start_events(facts, run.state, run.mesh, run.journal, run.platform);
  EXPECT_EQ(run.platform.vault_saves_at_tick.size(), 1u);
  EXPECT_EQ(std::ranges::count(run.keys(), std::string_view("event.vault_erased")), 0);
  EXPECT_FALSE(run.state.vault_event.has_value());
}

TEST(StartEvents, EveryEventInItsOrderAfterAnUncleanRun) {
  StartRun run;
  run.state.vault.emplace();
  run.state.vault->status = state::VaultStatus::rolled_back;
  StartFacts facts{.isolation_removed = 4,
                   .resumed = {{5, "a.exe"}, {6, "b.exe"}},
                   .heartbeat = {canal::HeartbeatReading::Past, 42},
                   .hardening = measures(3, true)};
  post_start_events(facts, run.state, run.mesh, run.journal, run.platform);

  // With no sender the list opens with the unavailable journal, and the two resumed programs give
  // one event apiece.
  EXPECT_EQ(run.keys(), (std::vector<std::string_view>{"event.journal_unavailable", "event.isolation_recovered",
                                                       "event.hold_released_on_start", "event.hold_released_on_start",
                                                       "event.distress_delegated", "event.guard_killed",
                                                       "event.vault_rolled_back", "event.hardening"}));
  EXPECT_EQ(run.event("event.isolation_recovered").detail, "4");
  EXPECT_EQ(run.event("event.hold_released_on_start").detail, "a.exe");
  const canal::InboxEvent& killed = run.event("event.guard_killed");
  EXPECT_EQ(killed.message, "arret non demande : le substrat veillait depuis 42 s");
  ASSERT_EQ(killed.trace.size(), 1u);
  ASSERT_TRUE(killed.trace[0].node);
  EXPECT_EQ(run.mesh.nodes[*killed.trace[0].node].label, "arret non demande du substrat");
  EXPECT_NEAR(run.mesh.activation[*killed.trace[0].node], 1.0f, 1e-6f);  // 0.35 + 0.9, clamped
  EXPECT_EQ(run.event("event.vault_rolled_back").verdict, canal::kSuspect);
  EXPECT_EQ(run.state.vault_event, "event.vault_rolled_back");
  EXPECT_EQ(run.platform.vault_saves_at_tick.size(), 1u);
  // Three measures fall below the four needed for a normal verdict, and console mode does not
  // raise the count.
  EXPECT_EQ(run.event("event.hardening").verdict, canal::kNotice);
}

}  // namespace
}  // namespace quorv::substrate
