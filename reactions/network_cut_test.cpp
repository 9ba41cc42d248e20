/*
 * Drives the cut step tick by tick against a fake platform and checks the journal, the firewall
 * rules, the marker files and the isolation state. Most tests set the gate by hand and do not run
 * the mesh, so the gate stays where they put it; one test lets a distress press open it through
 * real mesh cycles. Time comes from the fake clock, which moves one sixtieth of a second per step,
 * so waits are written as seconds times 60. The first group covers notices, the rest real cuts,
 * their limits, failures and retries, and the release of holds.
 */
#include "reactions/network_cut.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reactions/fake_platform.hpp"
#include "substrate/mesh/mesh_cycle.hpp"
#include "substrate/state/fixed_assemblies.hpp"
#include "substrate/state/isolation_lift.hpp"
#include "substrate/state/marker_files.hpp"

namespace quorv::substrate {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;

// The machine-wide rules bear these names as they are; a program's rules add " - " and its label,
// as in "... (sortant) - a.exe".
const std::string kOut = "Quorvane - isolement (sortant)";
const std::string kIn = "Quorvane - isolement (entrant)";
// Idle times in milliseconds: 200 s counts as away, 1 s as present at the keyboard.
constexpr std::uint64_t kAway = 200'000;
constexpr std::uint64_t kAtKeyboard = 1'000;

canal::InboxEvent suspect(std::string_view owner) {
  return canal::InboxEvent{.owner = owner, .key = "event.test", .verdict = canal::kSuspect};
}

// Without an executable the question names no target, and if no other question has one the cut
// falls back to the whole machine.
Question asking(std::string name, std::optional<std::string> exe) {
  return Question{.name = std::move(name), .exe = std::move(exe), .reason = "ask.canary_touched", .pid = 7};
}

// Starts each test with the user away, holds allowed and no console, so that an open gate alone is
// enough for a real cut if the test also arms nothing less than the defaults.
class NetworkCut : public ::testing::Test {
 protected:
  NetworkCut() {
    // The folder carries the test's name, so tests do not see each other's markers; it is also
    // emptied first, in case an earlier run was stopped before its destructor.
    folder = std::filesystem::temp_directory_path() /
             ("quorv-cut-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    state.isolation.marker = folder / "isolement.marque";
    state.frozen.marker = folder / "gel.marque";
    // Has to come before gate() and resonate(), which look up their neurons through state.cut and
    // state.hypotheses.
    build_fixed_assemblies(state, mesh);
    // Otherwise the step would take the waking branch and withhold the cut.
    state.holding.waking.may_hold = true;
    away();
  }
  ~NetworkCut() override { std::filesystem::remove_all(folder); }

  void away() { state.round.perception.presence.idle_ms = kAway; }
  void at_keyboard() { state.round.perception.presence.idle_ms = kAtKeyboard; }
  // Writes the activation directly. The step reads it in the same tick, and with no mesh cycle in
  // between it keeps this value over thousands of steps.
  void gate(bool open) { mesh.activation[state.cut->gate] = open ? 1.0f : 0.0f; }
  void resonate(bool on) { mesh.activation[*state.hypotheses[0]] = on ? 1.0f : 0.0f; }

  // One tick of the step; the round's events and questions stay as the test left them.
  void step(std::uint64_t n = 1) {
    for (std::uint64_t i = 0; i < n; ++i) {
      // Rounded up from a sixtieth of a second, so 60 steps last 20 ns more than a second. That
      // excess matters for the strict comparisons: 7200 steps make 120.0000024 s, just past a 120
      // s deadline. The clock moves before the step, so platform.clock afterwards is the time the
      // step saw.
      platform.clock += std::chrono::nanoseconds(16'666'667);
      network_cut_step(state, mesh, journal, platform,
                       {.now = platform.clock,
                        .now_ms = platform.unix_ms(),
                        .tick = mesh.tick,
                        .console_recent = console_recent,
                        .console_connected = console_connected});
    }
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> k;
    for (const RecentEvent& e : journal.recent_events) k.emplace_back(e.event.key);
    return k;
  }
  std::size_t count(std::string_view key) const {
    return std::ranges::count_if(journal.recent_events, [&](const RecentEvent& e) { return e.event.key == key; });
  }
  // Returns the first match, the oldest event with that key, so a test that expects a newer one
  // clears the journal first.
  std::string detail(std::string_view key) const {
    for (const RecentEvent& e : journal.recent_events)
      if (e.event.key == key) return e.event.detail;
    return "(none)";
  }

  std::filesystem::path folder;
  Mesh mesh = create_mesh();
  SubstrateState state;
  JournalState journal;
  FakePlatform platform;
  bool console_recent = false;
  bool console_connected = false;
};

// Each case runs a single tick on a fresh state and must end without a netsh call, a marker or a
// change of status.
TEST_F(NetworkCut, NoticesOfOneTick) {
  // The defaults describe an armed, enforcing machine with the user away and the gate closed; a
  // case names just what differs.
  struct Case {
    std::string name;
    std::vector<std::string_view> alert_owners;
    std::uint64_t idle_ms = kAway;
    bool gate_open = false;
    bool witness = false;
    bool may_hold = true;
    bool armed = true;
    bool enforce = true;
    bool resonant = false;
    std::vector<Question> questions;
    std::vector<std::string> keys;
    std::string detail;  // of the last event
  };
  // The expected keys follow the order of the step. In the first case two organs with the user
  // away satisfy the plain rule while the gate is closed, so the disagreement comes first and the
  // withheld cut second. In the second case one organ does not satisfy the rule, so gate and rule
  // agree and one notice is left. In the simulated case with three questions, c.exe has no
  // executable and drops out: two programs, two rules each, detail 4.
  const std::vector<Case> cases = {
      {.name = "two sensors, user away, gate closed",
       .alert_owners = {"canari", "leurre"},
       .keys = {"event.gate_still_closed", "event.cut_withheld_alone"},
       .detail = "2"},
      {.name = "one sensor, user at the keyboard",
       .alert_owners = {"fichiers"},
       .idle_ms = kAtKeyboard,
       .keys = {"event.cut_withheld_present"},
       .detail = "1"},
      {.name = "organs outside the alert table and unsuspect events count for nothing",
       .alert_owners = {"processus", "reseau"},
       .keys = {}},
      {.name = "witness mode, gate open",
       .alert_owners = {"canari", "crochet"},
       .gate_open = true,
       .witness = true,
       .keys = {"event.witness_would_cut"},
       .detail = "2"},
      {.name = "waking, gate open",
       .alert_owners = {"canari", "hypothese"},
       .gate_open = true,
       .may_hold = false,
       .keys = {"event.cut_withheld_waking"},
       .detail = "2"},
      {.name = "disarmed: the machine-wide pair would have run",
       .alert_owners = {"canari", "leurre"},
       .gate_open = true,
       .armed = false,
       .keys = {"event.isolation_simulated"},
       .detail = "2"},
      {.name = "simulating: two asking programs",
       .alert_owners = {"canari", "leurre"},
       .gate_open = true,
       .enforce = false,
       .questions = {asking("a.exe", "C:\\a.exe"), asking("b.exe", "C:\\b.exe"), asking("c.exe", std::nullopt)},
       .keys = {"event.isolation_simulated"},
       .detail = "4"},
      {.name = "resonance with the user at the keyboard and no console",
       .idle_ms = kAtKeyboard,
       .may_hold = false,
       .resonant = true,
       .keys = {"event.alert_unseen"},
       .detail = "fermee"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state also clears cooldowns and the alert table, which would otherwise silence or
    // inflate the next case. It loses the marker path too, hence the assignment below.
    state = SubstrateState{};
    mesh = create_mesh();
    build_fixed_assemblies(state, mesh);
    state.isolation.marker = folder / "isolement.marque";
    journal.recent_events.clear();
    platform.firewall.calls.clear();
    state.round_events.clear();
    for (std::string_view owner : c.alert_owners) state.round_events.push_back(suspect(owner));
    // An event from an alert organ that is not suspect. If it counted, the case with one sensor
    // would report 2 and the case with outside organs would no longer be silent.
    state.round_events.push_back(canal::InboxEvent{.owner = "canari", .verdict = canal::kNotice});
    state.round.perception.presence.idle_ms = c.idle_ms;
    state.holding.waking.may_hold = c.may_hold;
    state.isolation.armed = c.armed;
    state.isolation.enforce = c.enforce;
    state.round.round_questions = c.questions;
    // The witness period is measured on the system clock and here still has 60 s to run.
    if (c.witness) state.vault.emplace().baseline.temoin_fin_ms = platform.unix_ms() + 60'000;
    gate(c.gate_open);
    resonate(c.resonant);

    step();
    EXPECT_EQ(keys(), c.keys);
    if (!c.keys.empty()) {
      EXPECT_EQ(journal.recent_events.back().event.detail, c.detail);
    }
    EXPECT_TRUE(platform.firewall.calls.empty());
    EXPECT_FALSE(marker_exists(state.isolation.marker));
    EXPECT_EQ(state.isolation.status, IsolationStatus::Open);
  }
}

TEST_F(NetworkCut, NoticesComeBackOnlyAfterTheirCooldown) {
  state.round_events = {suspect("canari"), suspect("leurre")};
  // The first notice falls on tick 1 and sets the cooldown to 3600; ticks 2 to 3600 bring it down
  // to 1, so it is still silent at the end.
  step(3600);
  EXPECT_EQ(count("event.gate_still_closed"), 1u);
  step();  // 3,600 ticks after the first
  EXPECT_EQ(count("event.gate_still_closed"), 2u);
  EXPECT_EQ(count("event.cut_withheld_alone"), 1u);  // once for the whole episode

  // The episode ends when the sensors leave the table 30 s after their last event.
  state.round_events.clear();
  // The last suspect event was on the previous tick. 30 * 60 steps let both organs age out of the
  // table, and only from then on does the withheld cooldown run down, which takes 3600 steps more;
  // 10 are slack.
  step(30 * 60 + 3600 + 10);
  state.round_events = {suspect("canari")};
  step();
  EXPECT_EQ(count("event.cut_withheld_alone"), 2u);
}

TEST_F(NetworkCut, TwoAskingProgramsAreCutThenLiftedAfterTwoMinutesWithoutGate) {
  state.round_events = {suspect("canari"), suspect("leurre")};
  // a.exe is asked about twice with the same path and must be cut once. The space in "b b.exe"
  // must survive in the rule names.
  state.round.round_questions = {asking("a.exe", "C:\\A\\a.exe"), asking("b b.exe", "C:\\B\\b b.exe"),
                                 asking("a.exe", "C:\\A\\a.exe")};
  gate(true);
  step();

  const RulePair a{kOut + " - a.exe", kIn + " - a.exe"};
  const RulePair b{kOut + " - b b.exe", kIn + " - b b.exe"};
  // A multiset, so that a rule added twice would show.
  EXPECT_EQ(platform.firewall.rules, (std::multiset<std::string>{a.outbound, a.inbound, b.outbound, b.inbound}));
  // The executable path is the last argument, which ties the rule to that one program.
  EXPECT_EQ(platform.firewall.calls[0].back(), "program=C:\\A\\a.exe");
  EXPECT_EQ(read_marker(state.isolation.marker), "isolement en cours\nregle\t" + a.outbound + "\t" + a.inbound +
                                                     "\nregle\t" + b.outbound + "\t" + b.inbound + "\n");
  EXPECT_EQ(keys(), (std::vector<std::string>{"event.isolation_cut"}));
  EXPECT_EQ(detail("event.isolation_cut"), "4");
  EXPECT_EQ(state.isolation.status, IsolationStatus::Isolated);
  EXPECT_FALSE(state.isolation.machine_wide);
  EXPECT_EQ(state.isolation.last_rule_change, platform.clock);

  // The gate stays open a while: the deadline follows the last open tick.
  step(600);
  const Instant last_open = platform.clock;
  gate(false);
  state.round_events.clear();
  state.round.round_questions.clear();
  // 7198 steps after the last open tick make about 119.97 s, still inside the deadline.
  step(120 * 60 - 2);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Isolated);
  // Step 7200 is the first one past 120 s.
  step(2);
  EXPECT_GT(platform.clock, last_open + kCutLength);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Open);
  EXPECT_TRUE(platform.firewall.rules.empty());
  EXPECT_FALSE(marker_exists(state.isolation.marker));
  EXPECT_EQ(detail("event.isolation_restored"), "4");
  // Still the four adds of the first tick: the 600 open ticks moved the deadline without running
  // netsh.
  EXPECT_EQ(platform.firewall.count("add"), 4u);
}

TEST_F(NetworkCut, MachineWideCutIsLimitedAndWaitsForTheUser) {
  state.round_events = {suspect("canari"), suspect("leurre")};
  state.round.round_questions = {asking("a.exe", std::nullopt)};
  gate(true);
  step();
  EXPECT_EQ(platform.firewall.rules, (std::multiset<std::string>{kOut, kIn}));
  // One argument list without a program filter at its end.
  EXPECT_EQ(platform.firewall.calls[0].size(), 9u);
  // The machine-wide warning comes before the cut itself.
  EXPECT_EQ(keys(), (std::vector<std::string>{"event.cut_machine_wide", "event.isolation_cut"}));
  EXPECT_EQ(detail("event.isolation_cut"), "2");
  EXPECT_TRUE(state.isolation.machine_wide);
  EXPECT_TRUE(state.isolation.unacknowledged);
  EXPECT_EQ(read_marker(general_marker_path(state.isolation)), "non acquittee\n");

  // The gate stays open, yet the cut ends 300 s after it began.
  step(300 * 60 - 2);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Isolated);
  step(2);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Open);
  EXPECT_EQ(detail("event.isolation_restored"), "2");
  EXPECT_TRUE(platform.firewall.rules.empty());

  // Not again while the user has not been at the keyboard: only simulated.
  step(600);
  EXPECT_EQ(platform.firewall.count("add"), 2u);
  EXPECT_EQ(count("event.isolation_simulated"), 1u);
  EXPECT_TRUE(state.isolation.unacknowledged);

  // The gate is closed for this tick so that the acknowledgement can be seen alone, without a new
  // cut setting the flag again.
  at_keyboard();
  gate(false);
  step();
  EXPECT_FALSE(marker_exists(general_marker_path(state.isolation)));
  EXPECT_FALSE(state.isolation.unacknowledged);

  gate(true);
  state.round_events = {suspect("detresse")};  // the cut's conclusion, whoever sits there
  // The flag is clear when the tick reaches the cut, so the cut is real, and it sets the flag
  // again although the user is present.
  step();
  EXPECT_EQ(platform.firewall.count("add"), 4u);
  EXPECT_EQ(count("event.cut_machine_wide"), 2u);
  EXPECT_TRUE(state.isolation.unacknowledged);  // a new machine-wide cut, not yet seen
}

TEST_F(NetworkCut, AFailingPairRollsBackWhatTheAttemptAdded) {
  const std::string a_out = kOut + " - a.exe";
  const std::string b_in = kIn + " - b.exe";
  state.round_events = {suspect("canari"), suspect("leurre")};
  state.round.round_questions = {asking("a.exe", "C:\\a.exe"), asking("b.exe", "C:\\b.exe")};
  // The last of the four adds, so three rules are already in when the attempt fails and all of
  // them have to go.
  platform.firewall.refused_adds = {b_in};
  gate(true);
  step();

  EXPECT_TRUE(platform.firewall.rules.empty());
  EXPECT_FALSE(marker_exists(state.isolation.marker));
  EXPECT_TRUE(state.isolation.rules.empty());
  EXPECT_EQ(state.isolation.status, IsolationStatus::Failed);
  EXPECT_EQ(state.isolation.error, "refused: " + b_in);
  // Nothing is left to lift, so no retry deadline is set.
  EXPECT_FALSE(state.isolation.deadline);
  // A failed cut is not journaled; it shows in the status and the error text.
  EXPECT_TRUE(keys().empty());

  // A rollback deletion that fails leaves its rule listed, in the marker too.
  platform.firewall.refused_deletes = {a_out};
  step();
  // The pair is kept whole although only its outbound rule is still there: the list and the marker
  // know pairs, not single rules.
  EXPECT_EQ(state.isolation.rules, (std::vector<RulePair>{{a_out, kIn + " - a.exe"}}));
  EXPECT_EQ(read_marker(state.isolation.marker), isolation_marker_text(state.isolation.rules));

  // The next open gate tries again and keeps the earlier rule among those in force.
  platform.firewall.refused_adds.clear();
  platform.firewall.refused_deletes.clear();
  // A refusal does not make the next attempt wait for the retry deadline, unlike a netsh that did
  // not run.
  step();
  EXPECT_EQ(state.isolation.status, IsolationStatus::Isolated);
  // The pair of a.exe was already listed and is not listed a second time.
  EXPECT_EQ(state.isolation.rules.size(), 2u);
  EXPECT_EQ(detail("event.isolation_cut"), "4");
}

TEST_F(NetworkCut, ALiftWhoseNetshDoesNotRunWaitsOneBoundAndIsTriedAgain) {
  state.round_events = {suspect("canari"), suspect("leurre")};
  state.round.round_questions = {asking("a.exe", "C:\\a.exe"), asking("b.exe", "C:\\b.exe")};
  gate(true);
  step();
  ASSERT_EQ(state.isolation.status, IsolationStatus::Isolated);
  // Events and questions go as well, so that nothing asks for the cut any more and its deadline
  // can pass.
  gate(false);
  state.round_events.clear();
  state.round.round_questions.clear();

  // From here netsh hangs and is ended after its bound at every run: the
  // lift runs it once, not once per rule, and keeps every rule in force.
  platform.firewall.runs = false;
  const std::size_t runs_before = platform.firewall.calls.size();
  while (state.isolation.status == IsolationStatus::Isolated) step();
  EXPECT_EQ(platform.firewall.calls.size(), runs_before + 1);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Failed);
  EXPECT_EQ(state.isolation.rules.size(), 2u);
  EXPECT_EQ(read_marker(state.isolation.marker), isolation_marker_text(state.isolation.rules));
  EXPECT_EQ(state.isolation.error, "not run");
  EXPECT_EQ(count("event.isolation_restored"), 0u);

  // netsh works again: the rules go when the retry deadline passes.
  platform.firewall.runs = true;
  // One step short of the retry deadline.
  step(kLiftRetryDelay.count() * 60 - 1);
  EXPECT_EQ(state.isolation.rules.size(), 2u);
  step();
  EXPECT_EQ(state.isolation.status, IsolationStatus::Open);
  EXPECT_TRUE(platform.firewall.rules.empty());
  EXPECT_FALSE(marker_exists(state.isolation.marker));
  EXPECT_EQ(detail("event.isolation_restored"), "4");
}

TEST_F(NetworkCut, AnAddWhoseNetshDoesNotRunKeepsItsRulesAndWaitsForTheRetry) {
  state.round_events = {suspect("canari"), suspect("leurre")};
  state.round.round_questions = {asking("a.exe", "C:\\a.exe")};
  platform.firewall.runs = false;
  gate(true);
  step();
  // A hung netsh may have added the rule before it was ended: no rollback
  // (another bound to wait), the pair stays listed and is lifted later.
  EXPECT_EQ(platform.firewall.calls.size(), 1u);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Failed);
  EXPECT_EQ(state.isolation.rules, (std::vector<RulePair>{{kOut + " - a.exe", kIn + " - a.exe"}}));
  EXPECT_EQ(state.isolation.deadline, platform.clock + kLiftRetryDelay);
  EXPECT_TRUE(marker_exists(state.isolation.marker));

  // The gate stays open: no tick waits on netsh again before the deadline,
  // which then lifts what is listed and lets the next tick cut anew.
  platform.firewall.runs = true;
  step(kLiftRetryDelay.count() * 60 - 1);
  // The gate was open on all these ticks, and still none of them ran netsh.
  EXPECT_EQ(platform.firewall.calls.size(), 1u);
  step(2);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Isolated);
  EXPECT_EQ(platform.firewall.rules.size(), 2u);
}

TEST_F(NetworkCut, ResonanceKeepsACutInForceWithTheGateClosed) {
  state.round.round_questions = {asking("a.exe", "C:\\a.exe")};
  gate(true);
  step();
  ASSERT_EQ(state.isolation.status, IsolationStatus::Isolated);
  gate(false);
  resonate(true);
  console_recent = true;
  // Well past the 120 s a cut lasts by itself, so resonance must have renewed it.
  step(200 * 60);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Isolated);
  // Resonance did last, but a recent console contact means that someone can see the alert.
  EXPECT_EQ(count("event.alert_unseen"), 0u);
  resonate(false);
  // Counts from the last resonant tick; one second more than the cut's length.
  step(121 * 60);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Open);
}

TEST_F(NetworkCut, HoldsNobodyCanAnswerAreReleasedAfterTwoMinutes) {
  const std::uint64_t now_ms = platform.unix_ms();
  // The step adds its own few milliseconds, so old.exe is just over two minutes held and young.exe
  // about a second under.
  state.holding.holds = {{.name = "old.exe", .pid = 10, .since_ms = now_ms - 120'000},
                         {.name = "young.exe", .pid = 11, .since_ms = now_ms - 119'000}};
  state.holding.pending_identities[10] = {responses::Unsigned{"C:\\old.exe", "0"}, "old.exe"};
  for (std::uint32_t pid : {10u, 11u}) {
    platform.running[pid].suspended = true;
    state.frozen.processes[pid] = platform.open_process(pid, 0);
  }
  state.frozen.programs = {{10, "old.exe"}, {11, "young.exe"}};
  console_recent = true;
  // With a console in contact even the old hold stays, since somebody can still answer it.
  step();
  EXPECT_TRUE(platform.resumed.empty());

  console_recent = false;
  step();
  EXPECT_EQ(platform.resumed, (std::vector<std::uint32_t>{10}));
  ASSERT_EQ(state.holding.holds.size(), 1u);
  EXPECT_EQ(state.holding.holds[0].pid, 11u);
  // The identity waiting for the answer goes with its hold; the frozen list and its marker below
  // must drop the process too.
  EXPECT_TRUE(state.holding.pending_identities.empty());
  EXPECT_EQ(state.frozen.programs, (std::map<std::uint32_t, std::string>{{11, "young.exe"}}));
  EXPECT_EQ(read_marker(state.frozen.marker), "11 young.exe\n");
  EXPECT_EQ(keys(), (std::vector<std::string>{"event.hold_lifted_unwitnessed"}));
  EXPECT_EQ(detail("event.hold_lifted_unwitnessed"), "old.exe");
}

TEST_F(NetworkCut, ADistressPressOpensTheGateThroughTheMesh) {
  state.round_events = {suspect("detresse")};
  // The press needs some mesh cycles to reach the gate, so the cycle runs before each step, with
  // 120 ticks as the upper bound. No question was asked, hence the machine-wide cut.
  for (int tick = 0; tick < 120 && state.isolation.status != IsolationStatus::Isolated; ++tick) {
    mesh_cycle(mesh);
    step();
  }
  EXPECT_EQ(state.isolation.status, IsolationStatus::Isolated);
  EXPECT_TRUE(state.isolation.machine_wide);
}

TEST_F(NetworkCut, RestoreLiftsAtOnceAndSaysOnlyWhatWasRemoved) {
  state.round.round_questions = {asking("a.exe", "C:\\a.exe")};
  gate(true);
  step();
  journal.recent_events.clear();
  // One of the pair's two deletions fails, so the event reports 1 and the pair stays listed with a
  // retry deadline.
  platform.firewall.refused_deletes = {kIn + " - a.exe"};
  restore_network(state.isolation, journal, platform, 5);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Failed);
  EXPECT_EQ(state.isolation.deadline, platform.clock + kLiftRetryDelay) << "tried again, not left in force";
  EXPECT_TRUE(marker_exists(state.isolation.marker));
  EXPECT_EQ(detail("event.isolation_restored"), "1");

  platform.firewall.refused_deletes.clear();
  // Takes the rules away behind the program's back, so the second restore has to delete rules that
  // no longer exist.
  platform.firewall.rules.clear();
  platform.firewall.refused_deletes = {};
  journal.recent_events.clear();
  restore_network(state.isolation, journal, platform, 6);
  EXPECT_EQ(state.isolation.status, IsolationStatus::Open);
  EXPECT_FALSE(marker_exists(state.isolation.marker));
  EXPECT_EQ(detail("event.isolation_restored"), "2");  // a rule already gone counts as lifted
}

}  // namespace
}  // namespace quorv::substrate
