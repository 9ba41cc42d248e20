/*
 * Runs a real child program and checks, through its ticking output, that a hold freezes, resumes
 * and ends it, and that a nonzero creation time must match for a hold to open. The fixture starts
 * the child and waits for output before opening the hold, so each fixture test begins with a
 * running program.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "organs/process_table.hpp"
#include "responses/process_hold.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/ticker_lines.hpp"
#include "tests/support/wait.hpp"

namespace quorv::responses {
namespace {

using namespace std::chrono_literals;

class HeldChild : public ::testing::Test {
 protected:
  HeldChild() : child(testing::program_from_env("QUORV_TICKER_EXE"), {}) {}
  void SetUp() override {
    ASSERT_TRUE(child.wait_for_output("b 2"));
    hold = open_process_hold(child.pid(), 0);
    ASSERT_TRUE(hold);
  }

  testing::RunningProgram child;
  std::unique_ptr<ProcessHold> hold;
};

TEST_F(HeldChild, SuspendFreezesEveryThreadAndOneResumeRunsItAgain) {
  EXPECT_GE(thread_ids_of(child.pid()).size(), 2u);
  ASSERT_TRUE(hold->suspend());
  EXPECT_TRUE(testing::ticker_held(child));
  ASSERT_TRUE(hold->suspend());
  ASSERT_TRUE(hold->suspend());  // suspended three times over
  // One resume must undo all three suspensions, since it calls ResumeThread on each thread until
  // its count is used up.
  hold->resume();
  testing::wait_until_ticking(child);
  EXPECT_TRUE(hold->alive());
  const auto image = hold->image_path();
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->ends_with("quorv_ticker.exe")) << *image;
}

TEST_F(HeldChild, TerminateEndsTheSuspendedProgramWithoutRunningIt) {
  ASSERT_TRUE(hold->suspend());
  // Counts are taken while frozen, so output from even a brief run during termination would differ
  // from them.
  const testing::TickerCounts frozen = testing::ticker_counts(child.output());
  ASSERT_TRUE(testing::ticker_held(child));
  ASSERT_TRUE(hold->terminate());
  EXPECT_FALSE(hold->alive());
  EXPECT_FALSE(child.running());
  EXPECT_TRUE(testing::held_since(child, frozen)) << child.output();
  // The hold still keeps a handle, so the ended process's pid can be opened and its exit code
  // read; 1 is the code terminate() passes.
  sys::Handle ended(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.pid()));
  DWORD code = 0;
  ASSERT_TRUE(ended && GetExitCodeProcess(ended.get(), &code));
  EXPECT_EQ(code, 1u);
  EXPECT_FALSE(open_process_hold(child.pid(), 0)) << "an exited program cannot be held";
  EXPECT_FALSE(hold->suspend());
}

// The hold opens the process the caller saw under the pid, by the creation
// time the system's process table lists for it; another time is another
// process's, which the system gave the same pid.
TEST(ProcessHoldIdentity, OpensOnlyTheProcessCreatedWhenTheTableListedIt) {
  testing::RunningProgram child(testing::program_from_env("QUORV_TICKER_EXE"), {});
  ASSERT_TRUE(child.wait_for_output("b 2"));
  organs::ProcessCensusMemory census;
  std::uint64_t created = 0;
  {
    const std::unique_ptr<organs::ProcessTable> table = organs::system_process_table(census);
    ASSERT_TRUE(table);
    while (const auto row = table->next())
      if (row->pid == child.pid()) created = row->created;
  }
  ASSERT_NE(created, 0u) << "the table lists the running child with its creation time";
  struct Case {
    std::uint64_t created;
    bool opened;
  };
  // Creation times count 100 ns units: one unit too early and one second too late (10'000'000
  // units) are both refused, and 0 opens without a check.
  for (const Case c :
       {Case{created, true}, Case{created - 1, false}, Case{created + 10'000'000, false}, Case{0, true}}) {
    const std::unique_ptr<ProcessHold> hold = open_process_hold(child.pid(), c.created);
    EXPECT_EQ(hold != nullptr, c.opened) << c.created << " against " << created;
  }
  EXPECT_TRUE(child.running());
}

}  // namespace
}  // namespace quorv::responses
