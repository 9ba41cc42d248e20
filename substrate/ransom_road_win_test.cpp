// The ransom road ending on a real program: Wine suspends the child that the
// loop holds, while the guard is still waking.
#include <memory>
#include <thread>

#include "responses/process_hold.hpp"
#include "substrate/ransom_road.hpp"
#include "tests/support/child_process.hpp"

namespace quorv::substrate {
namespace {

using namespace std::chrono_literals;

class RealRansomRoad : public testing::RansomRoad {
 protected:
  RealRansomRoad() { platform.open_real = responses::open_process_hold; }
};

TEST_F(RealRansomRoad, TheEncryptingChildIsHeld) {
  quorv::testing::RunningProgram child(quorv::testing::program_from_env("QUORV_TICKER_EXE"), {});
  ASSERT_TRUE(child.wait_for_output("b 2"));
  run_program(child.pid(), "ticker.exe");
  ticks(40);
  encrypt(child.pid(), 120);
  ticks(600);
  EXPECT_FALSE(s.state.holding.waking.run_ms >= 180'000) << "still waking";
  ASSERT_EQ(journalled("event.held_and_asking"), std::vector<std::string>{"ticker.exe"});
  std::this_thread::sleep_for(100ms);
  const std::size_t before = child.output().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(child.output().size(), before) << "a held program prints nothing";
}

}  // namespace
}  // namespace quorv::substrate
