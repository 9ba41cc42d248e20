// The ransom road ending on a real program: Wine suspends the child that the
// loop holds, while the guard is still waking.
#include <windows.h>

#include <memory>
#include <thread>

#include "responses/process_hold.hpp"
#include "substrate/ransom_road.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/ticker_lines.hpp"
#include "tests/support/wait.hpp"

namespace quorv::substrate {
namespace {

using namespace std::chrono_literals;

struct RealRoad : testing::RoadLoop {
  RealRoad() : RoadLoop("real-road") { platform.open_real = responses::open_process_hold; }
};

std::uint64_t creation_time(const quorv::testing::RunningProgram& child) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  EXPECT_TRUE(GetProcessTimes(child.process(), &created, &exited, &kernel, &user));
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The table lists the child with its own creation time, or with another, as
// it would list an earlier process under the same pid: only the process the
// guard saw is held.
TEST(RealRansomRoad, TheEncryptingChildIsHeldWhenTheTableListedIt) {
  for (const bool listed_itself : {true, false}) {
    SCOPED_TRACE(listed_itself);
    RealRoad road;
    quorv::testing::RunningProgram child(quorv::testing::program_from_env("QUORV_TICKER_EXE"), {});
    ASSERT_TRUE(child.wait_for_output("b 2"));
    road.run_program(child.pid(), "ticker.exe");
    road.system->rows.back().created = creation_time(child) - (listed_itself ? 0 : 1);
    road.ticks(40);
    road.encrypt(child.pid(), 120);
    road.ticks(600);
    EXPECT_FALSE(road.s.state.holding.waking.run_ms >= 180'000) << "still waking";
    EXPECT_FALSE(road.journalled("event.encryption_burst").empty()) << "asked about either way";
    if (!listed_itself) {
      EXPECT_EQ(road.journalled("event.held_and_asking"), std::vector<std::string>{});
      quorv::testing::wait_until_ticking(child);
      continue;
    }
    ASSERT_EQ(road.journalled("event.held_and_asking"), std::vector<std::string>{"ticker.exe"});
    EXPECT_TRUE(quorv::testing::ticker_held(child)) << "a held program prints nothing";
  }
}

}  // namespace
}  // namespace quorv::substrate
