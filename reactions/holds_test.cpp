/*
 * Checks the hold rules at two levels. exempt_from_hold and update_waking are called directly with
 * tables of cases; the fixture tests go through ask() and decide(), so a question passes the whole
 * of decide_holds and is judged by the journal, the marker file and the fake processes. The
 * fixture starts awake, with a distress signal already seen, so tests about waking must replace
 * that state first. Expiry and exit are reached through gestures(), which runs the upkeep as well.
 */
#include "reactions/holds.hpp"

#include <gmock/gmock.h>

#include "reactions/hold_fixture.hpp"
#include "substrate/state/marker_files.hpp"

namespace quorv::substrate {
namespace {

using ::testing::ElementsAre;
using testing::HoldFixture;

// The pid decides nothing except for "system", which has no image to compare: 4 is exempt and 4000
// is not. The last case shows that the right folder does not help a name outside the protected
// list.
TEST(ExemptFromHold, OnlyTheRealProgramInItsExpectedFolder) {
  const ProtectedFolders folders{R"(C:\Windows\System32)", R"(C:\Windows)", R"(C:\Program Files\Quorvane)"};
  const struct {
    const char* name;
    std::uint32_t pid;
    std::optional<std::string> image;
    bool exempt;
  } cases[] = {
      {"svchost.exe", 900, R"(c:\windows\system32\svchost.exe)", true},
      {"SvcHost.EXE", 900, R"(C:\Windows\System32\SVCHOST.EXE)", true},
      {"svchost.exe", 900, R"(C:\Users\u\AppData\svchost.exe)", false},
      {"svchost.exe", 900, std::nullopt, false},
      {"Explorer.EXE", 700, R"(C:\Windows\explorer.exe)", true},
      {"explorer.exe", 700, R"(C:\Windows\System32\explorer.exe)", false},
      {"explorer.exe", 700, R"(D:\tools\explorer.exe)", false},
      {"quorv-app.exe", 50, R"(C:\Program Files\Quorvane\quorv-app.exe)", true},
      {"quorv-app.exe", 50, R"(C:\Windows\System32\quorv-app.exe)", false},
      {"System", 4, std::nullopt, true},
      {"system", 4000, std::nullopt, false},
      {"anydesk.exe", 10, R"(C:\Windows\System32\anydesk.exe)", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exempt_from_hold(c.name, c.pid, c.image, folders), c.exempt) << c.name << " " << c.image.value_or("-");
}

// The first two calls bring the clock to about 180.1 s with the queue never empty, so time alone
// is shown to be insufficient. The later calls add 0 s, which leaves the queue as the one thing
// that changes.
TEST(UpdateWaking, AwakeAfter180SecondsOnceTheSignatureQueueWasEmpty) {
  WakingState waking;
  update_waking(waking, {}, false, false, 179.9f);
  EXPECT_FALSE(waking.may_hold);
  update_waking(waking, {}, false, false, 0.2f);
  EXPECT_FALSE(waking.may_hold) << "the queue was never empty";
  update_waking(waking, {}, false, true, 0.0f);
  EXPECT_TRUE(waking.may_hold);
  update_waking(waking, {}, false, false, 0.0f);
  EXPECT_TRUE(waking.may_hold) << "a queue filling again does not put the guard back to sleep";
}

// The queue is never empty and about 2 ms pass in total, so an alarm is the only thing that can
// wake the guard here.
TEST(UpdateWaking, TrapDistressOrLossWakesAtOnceForTheWholeRun) {
  canal::InboxEvent canary;
  canary.owner = "canari";
  canary.verdict = canal::kSuspect;
  canal::InboxEvent distress_notice;
  distress_notice.owner = "detresse";
  distress_notice.verdict = canal::kNotice;
  canal::InboxEvent distress = distress_notice;
  distress.verdict = canal::kSuspect;
  const struct {
    const char* what;
    std::vector<canal::InboxEvent> events;
    bool loss;
    bool awake;
  } cases[] = {{"canary suspect", {canary}, false, true},
               {"distress suspect", {distress}, false, true},
               {"distress notice", {distress_notice}, false, false},
               {"loss seen", {}, true, true}};
  for (const auto& c : cases) {
    // A fresh state per case, because a latched alarm would carry over and make the distress
    // notice look like a waking signal.
    WakingState waking;
    update_waking(waking, c.events, c.loss, false, 0.001f);
    // The second update carries no events: the guard must stay awake on what the first one
    // latched.
    update_waking(waking, {}, false, false, 0.001f);
    EXPECT_EQ(waking.may_hold, c.awake) << c.what;
  }
}

// The first tick journals and sets the countdown to 3600, and each decide() ends by taking one
// off. It reaches 0 at the end of the 3600th call, so the 3601st journals again: two events in
// all.
TEST_F(HoldFixture, WhileWakingOneNoticePer3600Ticks) {
  s.state.holding.waking = {};
  // A queued path keeps the signature queue from ever counting as empty, so the guard cannot wake
  // by time during the loop.
  s.state.tables.signatures.pending = {{"C:\\x.exe"}};
  for (int tick = 0; tick < 3601; ++tick) {
    ask(10, "crypt.exe");
    decide();
  }
  EXPECT_THAT(events(), ElementsAre("event.hold_withheld_waking crypt.exe", "event.hold_withheld_waking crypt.exe"));
  EXPECT_TRUE(s.state.holding.holds.empty());
  EXPECT_FALSE(platform.running[10].suspended);
}

// A batch under way is as outstanding as a queued path: past the waking
// period the guard still waits for both before it holds anything.
TEST_F(HoldFixture, PastTheWakingPeriodNothingIsHeldWhileAPathIsQueuedOrRead) {
  const struct {
    const char* what;
    std::vector<organs::QueuedPath> pending;
    std::vector<organs::QueuedPath> reading;
    bool held;
  } cases[] = {{"queued", {{"C:\\x.exe"}}, {}, false}, {"read", {}, {{"C:\\x.exe"}}, false}, {"neither", {}, {}, true}};
  std::uint32_t pid = 10;
  for (const auto& c : cases) {
    // Assigning the whole struct also clears queue_drained_once and the alarms. Otherwise the
    // fixture's distress signal would allow a hold in the first two cases.
    s.state.holding.waking = {.run_ms = WAKING_PERIOD_MS};
    s.state.tables.signatures.pending = c.pending;
    s.state.tables.signatures.reading = c.reading;
    // A new pid per case keeps a hold from one case out of the next.
    ask(++pid, "crypt.exe");
    decide();
    EXPECT_EQ(platform.running[pid].suspended, c.held) << c.what;
  }
}

// The marker holds one line per suspended program, pid then name. The second question, which has
// no path, must neither add an entry nor replace the first reason or identity.
TEST_F(HoldFixture, HeldProgramIsSuspendedAskedAboutAndInTheMarker) {
  ask(10, "crypt.exe", "ask.encryption_burst", R"(C:\Users\u\crypt.exe)");
  decide();
  ask(10, "crypt.exe");  // asked again next round: nothing new
  decide();
  EXPECT_TRUE(platform.running[10].suspended);
  EXPECT_EQ(read_marker(s.state.frozen.marker), "10 crypt.exe\n");
  ASSERT_EQ(s.state.holding.holds.size(), 1u);
  EXPECT_EQ(s.state.holding.holds[0].reason, "ask.encryption_burst");
  EXPECT_EQ(s.state.holding.holds[0].since_ms, platform.unix_ms());
  // Present because the first question had both the burst reason and a path.
  EXPECT_TRUE(s.state.holding.pending_identities.contains(10));
  EXPECT_THAT(events(), ElementsAre("event.held_and_asking crypt.exe"));
}

// A question holds the process it is about: the one created when the question
// was asked, else when the latest reading of the process table listed the
// pid. Under a pid given to another program since, nothing is held.
TEST_F(HoldFixture, OnlyTheProcessTheQuestionIsAboutIsHeld) {
  // The question's own creation time wins over the table's. In the fourth case 100 was asked about
  // while the table and the running process both say 200, so nothing is held. A time of 0 means
  // not known, and then whatever runs under the pid is accepted.
  const struct {
    const char* what;
    std::optional<std::uint64_t> asked_about;  // the question's creation time
    std::uint64_t listed;                      // as the latest table reading identified the pid; 0: never
    std::uint64_t running;                     // the creation time of the process under the pid now
    bool held;
  } cases[] = {
      {"the process the table listed", std::nullopt, 100, 100, true},
      {"another process since the reading", std::nullopt, 100, 200, false},
      {"a pid the table never identified", std::nullopt, 0, 200, true},
      {"the process a press saw, listed again since", 100, 200, 200, false},
      {"the process a press saw", 100, 100, 100, true},
      {"a press on a pid not identified", 0, 0, 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this reset pid 30 would still count as frozen from the previous case, and
    // decide_holds would skip opening the process, which is where the creation time is compared.
    s.state.frozen = {.marker = folder / "gel.marque"};
    s.state.holding.holds.clear();
    platform.running[30] = {.image = R"(C:\Users\u\crypt.exe)", .created = c.running};
    organs::ProcessFactsMemory& memory = s.state.round.perception.process_memory;
    memory.by_pid.clear();
    if (c.listed != 0) memory.by_pid[30] = {.created = c.listed, .identified = true};
    s.state.round.round_questions.push_back({"crypt.exe", "12", std::nullopt, "ask.distress", 30, c.asked_about});
    decide();
    EXPECT_EQ(platform.running[30].suspended, c.held);
    EXPECT_EQ(s.state.frozen.programs.contains(30), c.held);
  }
}

// Four outcomes in one round: the real explorer is refused, one in a download folder is held
// despite its name, a failed suspension is reported, and a process already gone is passed over
// without an event. The marker ends with pid 21 alone, so the line written ahead of the failed
// suspension of pid 22 was taken back.
TEST_F(HoldFixture, RefusalsAndDenials) {
  platform.running[20].image = R"(C:\Windows\explorer.exe)";
  ask(20, "explorer.exe");
  platform.running[21].image = R"(C:\Users\u\Downloads\explorer.exe)";
  ask(21, "explorer.exe", "ask.distress");
  platform.running[22].suspend_fails = true;
  ask(22, "stuck.exe");
  ask(23, "gone.exe");
  platform.running[23].alive = false;
  decide();
  EXPECT_THAT(events(), ElementsAre("event.hold_refused_protected explorer.exe", "event.held_and_asking explorer.exe",
                                    "event.hold_denied stuck.exe"));
  EXPECT_EQ(read_marker(s.state.frozen.marker), "21 explorer.exe\n");
  EXPECT_FALSE(s.state.holding.pending_identities.contains(21)) << "no identity without an executable path";
}

TEST_F(HoldFixture, AllowedProgramIsNeitherHeldNorJournalledButACanaryTouchIs) {
  const std::string exe = R"(C:\Program Files\Tool\tool.exe)";
  platform.identities[exe] = responses::Signed{"Tool Corp", "tool.exe"};
  // The grant differs from the program's identity in letter case alone and must still match.
  s.state.grants.push_back(
      {responses::Signed{"TOOL CORP", "Tool.exe"}, responses::GrantScope::FileWriteBurst, "tool.exe"});
  ask(30, "tool.exe", "ask.encryption_burst", exe);
  decide();
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(s.state.accords.at(30), "tool.exe");
  // The same program and path with another reason: no consent is looked up, so it is held.
  ask(30, "tool.exe", "ask.canary_touched", exe);
  decide();
  EXPECT_THAT(events(), ElementsAre("event.held_and_asking tool.exe"));
}

TEST_F(HoldFixture, WitnessModeNotesOncePerRunOfQuestions) {
  s.state.vault.emplace();
  // The fake clock moves only when a test moves it, so a deadline 1000 ms ahead stays in the
  // future throughout.
  s.state.vault->baseline.temoin_fin_ms = platform.unix_ms() + 1000;
  for (int round = 0; round < 10; ++round) {
    ask(40, "crypt.exe");
    decide();
  }
  // With no question for pid 40 in this round its note is erased, which is why the next one is
  // journalled: ten questions in a row give one event, and the eleventh, after the gap, gives
  // another.
  decide();  // a round without the question
  ask(40, "crypt.exe");
  decide();
  EXPECT_THAT(events(), ElementsAre("event.witness_would_hold crypt.exe", "event.witness_would_hold crypt.exe"));
  EXPECT_FALSE(platform.running[40].suspended);
}

// A hold expires at 300 s: nothing is said at 299, and one more second reports both programs. The
// extra gestures() call shows that the report is not repeated.
TEST_F(HoldFixture, UpkeepNotesExpiryOnceAndForgetsExitedPrograms) {
  ask(50, "a.exe");
  ask(51, "b.exe");
  decide();
  forget_events();
  platform.unix_now += 299;
  gestures();
  EXPECT_TRUE(events().empty());
  platform.unix_now += 1;
  gestures();
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.still_held_unanswered a.exe", "event.still_held_unanswered b.exe"));
  EXPECT_TRUE(platform.running[50].suspended) << "an unanswered hold is never released by time alone";

  // An exit ends the hold without an answer: the next upkeep rewrites the marker without pid 50
  // and drops its entry, while pid 51 stays held.
  platform.running[50].alive = false;
  gestures();
  EXPECT_EQ(read_marker(s.state.frozen.marker), "51 b.exe\n");
  ASSERT_EQ(s.state.holding.holds.size(), 1u);
  EXPECT_EQ(s.state.holding.holds[0].pid, 51u);
  EXPECT_FALSE(s.state.holding.pending_identities.contains(50));
}

}  // namespace
}  // namespace quorv::substrate
