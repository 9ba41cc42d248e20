// Holds of real programs: the loop's decisions and the user's answers act on
// child processes that Wine runs and suspends for real.
#include <gmock/gmock.h>
#include <windows.h>

#include <thread>

#include "reactions/hold_fixture.hpp"
#include "substrate/state/marker_files.hpp"
#include "substrate/substrate_loop.hpp"
#include "tests/support/child_process.hpp"

namespace quorv::substrate {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

bool silent(const quorv::testing::RunningProgram& child) {
  std::this_thread::sleep_for(100ms);
  const std::size_t before = child.output().size();
  std::this_thread::sleep_for(300ms);
  return child.output().size() == before;
}

class RealHolds : public testing::HoldFixture {
 protected:
  RealHolds() { platform.open_real = responses::open_process_hold; }

  quorv::testing::RunningProgram& start() {
    children.push_back(std::make_unique<quorv::testing::RunningProgram>(
        quorv::testing::program_from_env("QUORV_TICKER_EXE"), std::vector<std::string>{}));
    EXPECT_TRUE(children.back()->wait_for_output("b 2"));
    return *children.back();
  }
  void hold(const quorv::testing::RunningProgram& child, std::string name) {
    s.state.round.round_questions.push_back({std::move(name), "12", std::nullopt, "ask.canary_touched", child.pid()});
    decide();
  }
  static std::string line(const quorv::testing::RunningProgram& child, std::string_view name) {
    return std::to_string(child.pid()) + " " + std::string(name) + "\n";
  }

  std::vector<std::unique_ptr<quorv::testing::RunningProgram>> children;
};

TEST_F(RealHolds, HeldUntilItExitsThenGoneFromTheTableAndTheMarker) {
  auto& child = start();
  hold(child, "ticker.exe");
  EXPECT_TRUE(silent(child));
  EXPECT_EQ(read_marker(s.state.frozen.marker), line(child, "ticker.exe"));

  sys::Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child.pid()));
  ASSERT_TRUE(process && TerminateProcess(process.get(), 7));
  ASSERT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
  gestures();
  EXPECT_TRUE(s.state.holding.holds.empty());
  EXPECT_FALSE(marker_exists(s.state.frozen.marker));
}

TEST_F(RealHolds, NotMineAboutAHeldProgramEndedMeanwhileSaysItHadEnded) {
  auto& child = start();
  hold(child, "ticker.exe");
  ASSERT_TRUE(silent(child));
  sys::Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child.pid()));
  ASSERT_TRUE(process && TerminateProcess(process.get(), 7));
  ASSERT_EQ(WaitForSingleObject(process.get(), INFINITE), WAIT_OBJECT_0);
  forget_events();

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
  ASSERT_TRUE(silent(mine) && silent(not_mine));
  const std::size_t frozen_output = not_mine.output().size();
  forget_events();

  shared.deposit_answer(canal::AnswerDeposit::from_request(mine.pid(), true, false, std::nullopt));
  shared.deposit_answer(canal::AnswerDeposit::from_request(not_mine.pid(), false, false, std::nullopt));
  gestures();
  EXPECT_THAT(events(), ElementsAre("event.released_by_user mine.exe", "event.terminated_by_user evil.exe"));
  EXPECT_TRUE(mine.wait_for_output("a 100")) << "released: it runs again";
  EXPECT_FALSE(not_mine.running());
  EXPECT_EQ(not_mine.output().size(), frozen_output) << "it never ran between the answer and its end";
  EXPECT_FALSE(marker_exists(s.state.frozen.marker));
}

TEST_F(RealHolds, StopResumesEveryHeldProgramWithOneEvent) {
  for (const char* name : {"one.exe", "two.exe", "three.exe"}) hold(start(), name);
  for (const auto& child : children) ASSERT_TRUE(silent(*child));
  forget_events();
  canal::ChannelStatus channel;
  canal::RunFlags flags;
  flags.service_stop_requested = true;
  run_loop(s, shared, channel, flags, platform);
  EXPECT_THAT(events(), ElementsAre("event.hold_released_on_stop 3"));
  for (const auto& child : children) EXPECT_FALSE(silent(*child));
  EXPECT_FALSE(marker_exists(s.state.frozen.marker));
}

}  // namespace
}  // namespace quorv::substrate
