/*
 * Drives the exceptions lock through whole ticks: a gesture is deposited in the shared state,
 * gestures() runs one tick, and settle() repeats ticks until no worker runs and no job waits.
 * Outcomes are then read from the lock state, the vault's record, the mesh and the journalled
 * events. Keys are really derived by the worker, so a test has to settle before it reads a
 * password check; a gesture declined at submission shows after a single tick.
 */
#include "reactions/verrou_lock.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "reactions/hold_fixture.hpp"

namespace quorv::substrate {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t kTestIterations = 1000;  // the worker's real derivation, kept quick

class LockTest : public testing::HoldFixture {
 protected:
  LockTest() {
    s.state.vault.emplace();
    s.state.verrou.iterations = kTestIterations;
  }

  // Puts a finished record straight into the baseline, without a job, so the setup adds no event
  // and no outcome to what a test counts. The vault must exist.
  void lock_with(std::string_view password) {
    const std::array<std::uint8_t, 16> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    s.state.vault->baseline.verrou =
        state::verrou_record_text(kTestIterations, salt, *sys::pbkdf2_sha256(password, salt, kTestIterations));
  }

  // Ticks until the worker and its queue are done, however long a busy machine
  // takes to derive the keys; CTest's time-out ends a worker that never reports.
  void settle() {
    // This first tick turns the deposited gesture into a job; before it the lock is not busy and
    // the loop would end at once.
    gestures();
    while (verrou_busy(s.state.verrou)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      gestures();
    }
  }

  void exception_with(std::uint32_t pid, std::optional<std::string> password) {
    shared.deposit_exception({pid, std::move(password)});
  }
};

TEST_F(LockTest, SetChangeAndRemoveThePassword) {
  // Seven characters are turned down for their length without any derivation, so one tick is
  // enough.
  shared.deposit_verrou({std::nullopt, "1234567"});
  gestures();
  EXPECT_EQ(s.state.verrou.derniere, "longueur");

  shared.deposit_verrou({std::nullopt, "correct horse"});
  settle();
  const auto& record = s.state.vault->baseline.verrou;
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->starts_with("pbkdf2-sha256$1000$"));
  EXPECT_EQ(s.mesh.nodes.at(*s.state.verrou.node).label, "verrou des exceptions " + *record);
  EXPECT_EQ(s.state.verrou.derniere, "ok");

  // Old and new password together mean a change; the old one alone, as below, means removal.
  shared.deposit_verrou({"correct horse", "battery staple"});
  settle();
  shared.deposit_verrou({"battery staple", std::nullopt});
  settle();
  EXPECT_FALSE(s.state.vault->baseline.verrou);
  EXPECT_FALSE(s.state.verrou.node);
  EXPECT_THAT(events(), ElementsAre("event.verrou_set ", "event.verrou_changed ", "event.verrou_removed "));
  // The refusal for length counts as an outcome beside the set, the change and the removal, but it
  // alters no record, hence four outcomes and three saves.
  EXPECT_EQ(s.state.verrou.issues, 4u);
  EXPECT_EQ(platform.vault_saves_at_tick.size(), 3u);
}

TEST_F(LockTest, ARecordNoSettingsRecordCanKeepIsAFailure) {
  // Without a vault the new record has nowhere to go, which shows only when the worker's outcome
  // is collected.
  s.state.vault.reset();
  shared.deposit_verrou({std::nullopt, "correct horse"});
  settle();
  EXPECT_EQ(s.state.verrou.derniere, "panne");
  EXPECT_FALSE(s.state.verrou.node);
  EXPECT_THAT(events(), ElementsAre("event.verrou_failed "));
}

TEST_F(LockTest, WrongPasswordsOpenAWaitThatDoublesUpTo900Seconds) {
  lock_with("correct horse");
  std::vector<std::string> expected;
  // Seconds of wait opened by each failure in turn: none for the first two, 30 at the third, then
  // doubled. The eighth would give 960 and is held at 900.
  const char* waits[] = {nullptr, nullptr, "30", "60", "120", "240", "480", "900", "900"};
  for (int attempt = 1; attempt <= 9; ++attempt) {
    exception_with(7, "wrong horse");
    settle();
    expected.push_back("event.verrou_wrong " + std::to_string(attempt));
    if (waits[attempt - 1]) expected.push_back(std::string("event.verrou_locked ") + waits[attempt - 1]);
    if (attempt == 3) {
      const std::uint64_t failures = s.state.verrou.failures;
      // During the wait even the right password is declined unchecked, so it neither adds to the
      // failures nor clears them, and no event is expected for it.
      exception_with(7, "correct horse");
      gestures();
      EXPECT_EQ(s.state.verrou.derniere, "attente");
      EXPECT_EQ(s.state.verrou.failures, failures);
    }
    // One second more than the longest wait, so that the next attempt is checked instead of
    // declined.
    platform.unix_now += 901;
  }
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(s.state.verrou.derniere, "refuse");
  const auto refused = s.state.verrou.refused_node;
  ASSERT_TRUE(refused);
  EXPECT_EQ(s.mesh.nodes[*refused].label, kRefusedNodeLabel);
}

TEST_F(LockTest, TheRightPasswordLetsTheGestureThroughAndClearsTheFailures) {
  lock_with("correct horse");
  platform.running[5].image = R"(C:\Apps\editor.exe)";
  exception_with(5, "wrong horse");
  settle();
  // A missing password is declined in the same tick and leaves no event, unlike a wrong one.
  exception_with(5, std::nullopt);
  gestures();
  EXPECT_EQ(s.state.verrou.derniere, "manquant");
  exception_with(5, "correct horse");
  settle();
  EXPECT_EQ(s.state.verrou.failures, 0u);
  EXPECT_EQ(s.state.grants.size(), 1u);
  EXPECT_THAT(events(), ElementsAre("event.verrou_wrong 1", "event.exception_granted 1"));
}

TEST_F(LockTest, TenRequestsInOneTickOneRunsEightWaitTheTenthIsBusy) {
  lock_with("correct horse");
  for (std::uint32_t pid = 1; pid <= 10; ++pid) exception_with(pid, "correct horse");
  // The first job goes to the worker, the next eight fill the queue, and the tenth is declined.
  // Only that one has an outcome so far, hence the single issue below.
  gestures();
  EXPECT_TRUE(s.state.verrou.worker);
  EXPECT_EQ(s.state.verrou.jobs.size(), LOCK_JOB_LIMIT);
  EXPECT_EQ(s.state.verrou.derniere, "occupe");
  EXPECT_EQ(s.state.verrou.issues, 1u);
  EXPECT_THAT(events(), IsEmpty());
  settle();
  EXPECT_EQ(s.state.verrou.issues, 10u);
}

TEST_F(LockTest, WithoutALockTheGestureNeedsNoPassword) {
  platform.running[5].image = R"(C:\Apps\editor.exe)";
  exception_with(5, std::nullopt);
  // With no record the exception is granted within this tick, and the lock counts no outcome.
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.exception_granted 1"));
  EXPECT_EQ(s.state.verrou.issues, 0u);
}

}  // namespace
}  // namespace quorv::substrate
