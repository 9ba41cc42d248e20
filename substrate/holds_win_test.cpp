// Holds of real programs: the loop's decisions and the user's answers act on
// child processes that Wine runs and suspends for real.
#include <gmock/gmock.h>
#include <windows.h>

#include <thread>

#include "reactions/hold_fixture.hpp"
#include "substrate/state/marker_files.hpp"
#include "substrate/substrate_loop.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/ticker_lines.hpp"

namespace quorv::substrate {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Puts the real process opener on the fixture's platform, so that a hold acts on an actual child
// process. The tests then check the child's own output, the table of holds and the marker file
// against each other.
class RealHolds : public testing::HoldFixture {
 protected:
  RealHolds() { platform.open_real = responses::open_process_hold; }

  quorv::testing::RunningProgram& start() {
    children.push_back(std::make_unique<quorv::testing::RunningProgram>(
        quorv::testing::program_from_env("QUORV_TICKER_EXE"), std::vector<std::string>{}));
    // EXPECT rather than ASSERT, which needs a function returning void. The wait makes sure the
    // child is running and has printed before a test holds it.
    EXPECT_TRUE(children.back()->wait_for_output("b 2"));
    return *children.back();
  }
  // Puts the question straight into the round, with the child's PID, then lets the decision step
  // act on it, so no detection has to run first.
  void hold(const quorv::testing::RunningProgram& child, std::string name) {
    s.state.round.round_questions.push_back({std::move(name), "12", std::nullopt, "ask.canary_touched", child.pid()});
    decide();
  }
  static std::string line(const quorv::testing::RunningProgram& child, std::string_view name) {
    return std::to_string(child.pid()) + " " + std::string(name) + "\n";
  }

  // Held by pointer so that the references start() returns stay valid when a later start() makes
  // the vector grow.
  std::vector<std::unique_ptr<quorv::testing::RunningProgram>> children;
};

TEST_F(RealHolds, HeldUntilItExitsThenGoneFromTheTableAndTheMarker) {
  auto& child = start();
  hold(child, "ticker.exe");
  EXPECT_TRUE(quorv::testing::ticker_held(child));
  EXPECT_EQ(read_marker(s.state.frozen.marker), line(child, "ticker.exe"));

  sys::Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child.pid()));
  ASSERT_TRUE(process && TerminateProcess(process.get(), 7));
  // TerminateProcess can return before the process is gone; without this wait, gestures() could
  // still find it alive.
  ASSERT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
  gestures();
  EXPECT_TRUE(s.state.holding.holds.empty());
  EXPECT_FALSE(marker_exists(s.state.frozen.marker));
}

TEST_F(RealHolds, NotMineAboutAHeldProgramEndedMeanwhileSaysItHadEnded) {
  auto& child = start();
  hold(child, "ticker.exe");
  ASSERT_TRUE(quorv::testing::ticker_held(child));
  sys::Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child.pid()));
  ASSERT_TRUE(process && TerminateProcess(process.get(), 7));
  ASSERT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
  // Drops the events of the hold itself, so the list checked below holds only what came after it.
  forget_events();

  // The answer is deposited after the program's end but before a call to gestures() could notice
  // that end, so one call meets both.
  shared.deposit_answer(canal::AnswerDeposit::from_request(child.pid(), false, false, std::nullopt));
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.ended_before_answer ticker.exe"));
  EXPECT_TRUE(s.state.holding.holds.empty());
  EXPECT_FALSE(marker_exists(s.state.frozen.marker));
}

TEST_F(RealHolds, ReleasedOrEndedAsAnswered) {
  auto& mine = start();
  auto& not_mine = start();
  hold(mine, "mine.exe");
  hold(not_mine, "evil.exe");
  // Taken before the answers are deposited, as the reference for the later check that evil.exe did
  // not tick again.
  const quorv::testing::TickerCounts frozen = quorv::testing::ticker_counts(not_mine.output());
  ASSERT_TRUE(quorv::testing::ticker_held(mine) && quorv::testing::ticker_held(not_mine));
  forget_events();

  shared.deposit_answer(canal::AnswerDeposit::from_request(mine.pid(), true, false, std::nullopt));
  shared.deposit_answer(canal::AnswerDeposit::from_request(not_mine.pid(), false, false, std::nullopt));
  gestures();
  // ElementsAre also checks the order, which here is that of the deposits.
  EXPECT_THAT(events(), ElementsAre("event.released_by_user mine.exe", "event.terminated_by_user evil.exe"));
  EXPECT_TRUE(mine.wait_for_output("a 100")) << "released: it runs again";
  EXPECT_FALSE(not_mine.running());
  EXPECT_TRUE(quorv::testing::held_since(not_mine, frozen)) << "it never ran between the answer and its end";
  EXPECT_FALSE(marker_exists(s.state.frozen.marker));
}

TEST_F(RealHolds, StopResumesEveryHeldProgramWithOneEvent) {
  for (const char* name : {"one.exe", "two.exe", "three.exe"}) hold(start(), name);
  for (const auto& child : children) ASSERT_TRUE(quorv::testing::ticker_held(*child));
  forget_events();
  canal::ChannelStatus channel;
  canal::RunFlags flags;
  // Set before the call because run_loop runs on this thread, which can do nothing more until it
  // returns.
  flags.service_stop_requested = true;
  run_loop(s, shared, channel, flags, platform);
  EXPECT_THAT(events(), ElementsAre("event.hold_released_on_stop 3"));
  for (const auto& child : children) quorv::testing::wait_until_ticking(*child);
  EXPECT_FALSE(marker_exists(s.state.frozen.marker));
}

}  // namespace
}  // namespace quorv::substrate
