/*
 * Drives apply_console_gestures end to end: what the user chose is deposited in `shared`,
 * gestures() applies it, and the test reads back the journal, the fake system and the substrate
 * state. Programs to answer about are held through the real decide_holds path, so the identities
 * and written paths it records are what the answers then work on. The fake system also logs
 * terminate, resume and restore in sequence, which lets a test check order as well as outcome.
 * Where forget_events() runs after a hold, it drops the hold's own event so that the expectations
 * cover the gesture alone.
 */
#include "reactions/gestures.hpp"

#include <gmock/gmock.h>

#include "perception/file_bursts.hpp"
#include "reactions/hold_fixture.hpp"
#include "responses/consents.hpp"
#include "substrate/state/marker_files.hpp"
#include "substrate/state/settings_keeping.hpp"

namespace quorv::substrate {
namespace {

using ::testing::ElementsAre;
using testing::HoldFixture;

class GestureTest : public HoldFixture {
 protected:
  // HoldFixture leaves the vault empty, and these tests reach through `s.state.vault->` for
  // consents and the witness deadline, so it must exist before the first deposit.
  GestureTest() { s.state.vault.emplace(); }

  // Asks and decides in one step. The burst reason matters: it is the one for which decide_holds
  // looks up an identity, and then only when `exe` is given. Without a path the program is held
  // but no identity is recorded for it.
  void hold(std::uint32_t pid, std::string name, std::optional<std::string> exe = std::nullopt) {
    ask(pid, std::move(name), "ask.encryption_burst", std::move(exe));
    decide();
  }
  // Deposits only; nothing changes until gestures() runs, so several answers can be applied in one
  // pass.
  void answer(std::uint32_t pid, bool mine, bool remember) {
    shared.deposit_answer(canal::AnswerDeposit::from_request(pid, mine, remember, std::nullopt));
  }
};

// The full yes-and-remember path: the identity recorded at hold time becomes a consent, is written
// to the vault, and lets the next burst of the same program through.
TEST_F(GestureTest, MineAndRememberForASignedProgramKeepsAConsent) {
  const std::string exe = R"(C:\Program Files\Tool\tool.exe)";
  platform.identities[exe] = responses::Signed{"Tool Corp", "tool.exe"};
  hold(10, "tool.exe", exe);
  forget_events();
  answer(10, true, true);
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.consent_remembered tool.exe", "event.released_by_user tool.exe"));
  EXPECT_FALSE(platform.running[10].suspended);
  EXPECT_FALSE(marker_exists(s.state.frozen.marker));
  EXPECT_TRUE(s.state.holding.holds.empty());
  EXPECT_EQ(s.state.accords.at(10), "tool.exe");
  EXPECT_EQ(s.state.vault->baseline.consents,
            R"({"grants":[{"identity":{"Signed":{"publisher":"Tool Corp","program":"tool.exe"}},)"
            R"("scope":"FileWriteBurst","label":"tool.exe"}]})");
  ASSERT_FALSE(platform.saved_consents.empty());
  EXPECT_EQ(platform.saved_consents.back(), s.state.vault->baseline.consents) << "the consent is saved at once";

  forget_events();
  // The identity is now among the grants, so decide_holds takes its allowed branch before any
  // suspension and journals nothing.
  hold(10, "tool.exe", exe);  // the same program bursting again is not held
  EXPECT_TRUE(events().empty());
}

// The same answer as for the signed tool, but the user's wish to remember is dropped for an
// interpreter. The release itself still happens, and no second event reports the refusal.
TEST_F(GestureTest, AnInterpreterIsReleasedButNeverRemembered) {
  hold(11, "powershell.exe", R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)");
  forget_events();
  answer(11, true, true);
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.released_by_user powershell.exe"));
  EXPECT_TRUE(s.state.grants.empty());
}

// The order list holding "terminate" alone shows that the program was ended while still suspended,
// with no resume in between that would let it write more.
TEST_F(GestureTest, NotMineEndsTheProgramWithoutLettingItRun) {
  hold(12, "crypt.exe", R"(C:\Users\u\crypt.exe)");
  forget_events();
  answer(12, false, false);
  answer(99, false, false);  // not held: ignored
  gestures();
  EXPECT_TRUE(platform.running[12].terminated);
  EXPECT_FALSE(platform.running[12].ran_after_hold);
  EXPECT_THAT(platform.order, ElementsAre("terminate"));
  EXPECT_THAT(events(), ElementsAre("event.terminated_by_user crypt.exe"));
  EXPECT_FALSE(marker_exists(s.state.frozen.marker));
  EXPECT_TRUE(s.state.holding.holds.empty());
  EXPECT_TRUE(s.state.holding.pending_identities.empty());

  forget_events();
  // The first pass removed the hold, so a repeated answer finds no entry for pid 12 and has no
  // effect, like the one for pid 99.
  answer(12, false, false);  // already answered
  gestures();
  EXPECT_TRUE(events().empty());
}

// Two sources of paths must be joined. a.txt was copied into written_paths when the hold began,
// and b.txt is known only from a burst record made afterwards. The result "2 / 2" is reached only
// if both are read; either one alone would give 1.
TEST_F(GestureTest, NotMineRestoresWhatTheProgramWroteOnceItHasEnded) {
  feed_file_event(s.state, "D:\\Users\\u\\a.txt", 12, false, 0);
  hold(12, "crypt.exe");
  // Suspended, the program writes nothing more and its burst record ages out.
  s.state.tables.rafales_processus.clear();
  feed_file_event(s.state, "D:\\Users\\u\\b.txt", 12, false, 0);  // a late trace event
  s.state.shadows.indices = {9};
  // The burst records keep paths in lower case; the system finds them all the same.
  platform.files.copy_drives = {{9, "D:"}};
  platform.files.add_file("d:\\users\\u\\a.txt", "now");
  platform.files.add_file(responses::shadow_copy_root(9) + "users\\u\\a.txt", "before");
  platform.files.add_file(responses::shadow_copy_root(9) + "users\\u\\b.txt", "before");
  forget_events();
  answer(12, false, false);
  gestures();
  // Ending comes first, so the program cannot write again once its files are being restored.
  EXPECT_THAT(platform.order, ElementsAre("terminate", "restore"));
  EXPECT_THAT(events(), ElementsAre("event.rollback_done 2 / 2 (0 sans version, 0 hors borne, 0 intraduisibles)",
                                    "event.terminated_by_user crypt.exe"));
  // The earlier version is written beside the current file under a name carrying the copy's index:
  // a.txt from copy 9 becomes a.restaure-9.txt.
  EXPECT_EQ(platform.files.contents["d:\\users\\u\\a.restaure-9.txt"], "before");
  EXPECT_TRUE(s.state.holding.written_paths.empty());
  EXPECT_EQ(s.state.restored_total, 2u);
}

// A shadow copy is available here too, so the absence of "restore" comes from the answer and not
// from having nothing to restore from. The recorded paths go with the hold.
TEST_F(GestureTest, AReleasedProgramsFilesAreLeftAlone) {
  feed_file_event(s.state, "D:\\Users\\u\\a.txt", 13, false, 0);
  hold(13, "editor.exe");
  s.state.shadows.indices = {9};
  answer(13, true, false);
  gestures();
  EXPECT_TRUE(s.state.holding.written_paths.empty());
  EXPECT_THAT(platform.order, ElementsAre("resume"));
}

// With "mine" there is nothing left to resume and no damage to undo, so the hold disappears
// without an event.
TEST_F(GestureTest, AnAnswerAboutAProgramThatExitedIsDropped) {
  hold(14, "brief.exe");
  platform.running[14].alive = false;
  forget_events();
  answer(14, true, false);
  gestures();
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(s.state.holding.holds.empty());
  EXPECT_TRUE(platform.resumed.empty());
}

// Unlike the "mine" case above, the written files still matter after the exit. "terminate" is
// missing from the order because no process is left to end, and the closing event differs from
// event.terminated_by_user for the same reason.
TEST_F(GestureTest, NotMineAboutAProgramThatExitedStillRestoresItsFilesAndSaysItHadEnded) {
  feed_file_event(s.state, "D:\\Users\\u\\a.txt", 15, false, 0);
  hold(15, "crypt.exe");
  s.state.shadows.indices = {9};
  platform.files.copy_drives = {{9, "D:"}};
  platform.files.add_file("d:\\users\\u\\a.txt", "now");
  platform.files.add_file(responses::shadow_copy_root(9) + "users\\u\\a.txt", "before");
  platform.running[15].alive = false;
  forget_events();
  answer(15, false, false);
  gestures();
  EXPECT_THAT(platform.order, ElementsAre("restore"));
  EXPECT_THAT(events(), ElementsAre("event.rollback_done 1 / 1 (0 sans version, 0 hors borne, 0 intraduisibles)",
                                    "event.ended_before_answer crypt.exe"));
  EXPECT_EQ(platform.files.contents["d:\\users\\u\\a.restaure-9.txt"], "before");
  EXPECT_TRUE(s.state.holding.holds.empty());
  EXPECT_TRUE(s.state.holding.written_paths.empty());
  EXPECT_FALSE(marker_exists(s.state.frozen.marker));
}

// A failed termination must not end the hold: the entry, the suspension and the marker line all
// stay, so the program does not run and can be answered about again.
TEST_F(GestureTest, AProgramThatCannotBeEndedStaysHeldAndSuspended) {
  hold(13, "tough.exe");
  platform.running[13].terminate_fails = true;
  forget_events();
  answer(13, false, false);
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.terminate_failed tough.exe"));
  EXPECT_TRUE(platform.running[13].suspended);
  EXPECT_EQ(read_marker(s.state.frozen.marker), "13 tough.exe\n");
  EXPECT_EQ(s.state.holding.holds.size(), 1u);
}

TEST_F(GestureTest, ExceptionsGrantedAndRefused) {
  platform.running[1].image = R"(C:\Apps\editor.exe)";
  platform.running[2].image = R"(C:\Windows\System32\cmd.exe)";
  // Pid 3 has no process in the fake system, so its request leaves no event, while pid 2 is
  // refused aloud because its image is a command interpreter.
  for (std::uint32_t pid : {1u, 2u, 3u}) shared.deposit_exception({pid, std::nullopt});
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.exception_granted 1", "event.exception_refused 2"));
  ASSERT_EQ(s.state.grants.size(), 1u);
  EXPECT_EQ(s.state.grants[0].label, "editor.exe");
  // Saved at once: a stop before the next periodic save keeps the exception.
  ASSERT_EQ(platform.saved_consents.size(), 1u);
  EXPECT_EQ(platform.saved_consents[0], s.state.vault->baseline.consents);
  EXPECT_NE(platform.saved_consents[0]->find("editor.exe"), std::string::npos);

  forget_events();
  const std::string key = responses::identity_key(s.state.grants[0].identity);
  // Three requests give one event: the unknown key matches nothing, the first `key` removes the
  // grant, and the second finds it already gone.
  for (const std::string& k : {std::string("u:nothing|0"), key, key}) shared.deposit_forget(k);
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.consent_forgotten 1"));
  EXPECT_EQ(s.state.vault->baseline.consents, R"({"grants":[]})");
  EXPECT_EQ(platform.saved_consents.back(), R"({"grants":[]})");
  shared.deposit_forget(key);
  gestures();
  EXPECT_EQ(events().size(), 1u);
}

// Seven days are 7 x 86,400,000 = 604,800,000 ms. The fake clock counts in seconds, so adding 7 x
// 86,400 lands exactly on the deadline, and the period is over at equality. Stopping with 0
// afterwards is still journalled, and the three changes make three saves.
TEST_F(GestureTest, WitnessPeriodStartsStopsAndEnds) {
  shared.deposit_temoin(7);
  gestures();
  EXPECT_EQ(s.state.vault->baseline.temoin_fin_ms, platform.unix_ms() + 604'800'000);
  platform.unix_now += 7 * 86'400;
  gestures();
  EXPECT_FALSE(s.state.vault->baseline.temoin_fin_ms);
  shared.deposit_temoin(0);
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.witness_started 7", "event.witness_ended ", "event.witness_stopped 0"));
  EXPECT_EQ(platform.vault_saves_at_tick.size(), 3u);
}

// A settings file that cannot be written: each change is followed by the
// word that it was not kept, and the first save that holds again is said too.
TEST_F(GestureTest, AChangeThatCannotBeWrittenIsSaidNotKept) {
  platform.vault_save_failure = "Acces refuse.";
  shared.deposit_temoin(7);
  gestures();
  shared.deposit_response_setting({false, true});
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.witness_started 7", "event.settings_not_kept Acces refuse.",
                                    "event.response_disarmed ", "event.settings_not_kept Acces refuse."));
  // The second failed change sets the retry countdown to its full length again, whatever had
  // elapsed since the first.
  EXPECT_EQ(s.state.settings_unsaved, "Acces refuse.");
  EXPECT_EQ(s.state.settings_save_countdown, kSettingsRetryTicks);

  platform.vault_save_failure.reset();
  forget_events();
  shared.deposit_temoin(0);
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.witness_stopped 0", "event.settings_kept "));
  EXPECT_FALSE(s.state.settings_unsaved);
}

// Settings that change nothing are silent and never reach the platform, which is why five trap
// deposits leave three entries in trap_switches.
TEST_F(GestureTest, ResponseSettingTrapsAndShortcut) {
  shared.deposit_response_setting({true, false});
  shared.deposit_pieges(false);
  shared.deposit_distress_combo({2, 0x41});
  gestures();
  shared.deposit_pieges(false);  // already off: nothing
  // 0x13 is stored as 3: the bit 0x10 is dropped and the two modifiers shown as Ctrl + Alt remain.
  // The earlier value 2 carries one modifier and is refused.
  shared.deposit_distress_combo({0x13, 0x41});
  gestures();
  shared.deposit_pieges(true);
  gestures();
  shared.deposit_pieges(true);  // on and planted: nothing
  gestures();
  // Emptying the list while the setting stays on separates "on" from "planted"; the next deposit
  // of true must plant again although the setting does not change.
  s.state.traps.canaries.canaries.clear();
  shared.deposit_pieges(true);  // on, but none planted: planted again
  gestures();
  EXPECT_THAT(events(),
              ElementsAre("event.response_simulating ", "event.traps_removed 0",
                          "event.distress_rebind_failed distress.err_modifiers",
                          "event.distress_rebound Ctrl + Alt + A", "event.traps_restored 1", "event.traps_restored 1"));
  EXPECT_THAT(platform.trap_switches, ElementsAre(false, true, true));
  EXPECT_TRUE(s.state.isolation.armed);
  EXPECT_FALSE(s.state.vault->baseline.response_enforce);
  EXPECT_EQ(s.state.distress_combo, (canal::DistressCombo{3, 0x41}));
  EXPECT_EQ(s.journal.recent_events[2].event.message, "signal de detresse inchange : distress.err_modifiers");
}

}  // namespace
}  // namespace quorv::substrate
