#include "organs/off_loop_task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorv::organs {
namespace {

// Takes until the result comes; the deadline only stops a test that hangs.
template <typename Result>
std::optional<Result> take_when_finished(OffLoopTask<Result>& task) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto found = task.take()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// Work that takes as long as the test wants: a program of any size, a profile
// of any number of files.
TEST(OffLoopTask, TheCallerGoesOnWhileTheWorkRunsAndTakesTheResultOnce) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> runs = 0;
  OffLoopTask<std::string> task;
  EXPECT_FALSE(task.take()) << "none started";

  ASSERT_TRUE(task.start([&] {
    ++runs;
    released.wait();
    return std::string("lu");
  }));
  EXPECT_FALSE(task.take()) << "still running";
  EXPECT_FALSE(task.start([&] {
    ++runs;
    return std::string("autre");
  })) << "one job at a time";
  release.set_value();
  EXPECT_EQ(take_when_finished(task), "lu");
  EXPECT_EQ(runs, 1) << "the refused work did not run";
  EXPECT_FALSE(task.take()) << "taken once";

  ASSERT_TRUE(task.start([] { return std::string("encore"); }));
  EXPECT_EQ(take_when_finished(task), "encore");
}

TEST(OffLoopTask, WhatTheWorkThrewComesWithItsResultOnce) {
  OffLoopTask<std::string> task;
  ASSERT_TRUE(task.start([]() -> std::string { throw std::runtime_error("lecture impossible"); }));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  bool thrown = false;
  while (!thrown && std::chrono::steady_clock::now() < deadline) {
    try {
      EXPECT_FALSE(task.take());
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "lecture impossible");
      thrown = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(thrown);
  EXPECT_FALSE(task.take()) << "thrown once";
  ASSERT_TRUE(task.start([] { return std::string("lu"); })) << "a failure does not keep the next work out";
  EXPECT_EQ(take_when_finished(task), "lu");
}

// A reading that comes round every few seconds costs no thread start: one
// thread waits for each next job.
TEST(OffLoopTask, OneThreadServesJobAfterJob) {
  // Counted by the thread itself: a new thread may be given an ended one's id.
  static thread_local int jobs_here = 0;
  using Served = std::pair<std::thread::id, int>;
  OffLoopTask<Served> task("quorv-essai");
  std::vector<Served> served;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(task.start([] { return Served{std::this_thread::get_id(), ++jobs_here}; }));
    const std::optional<Served> found = take_when_finished(task);
    ASSERT_TRUE(found);
    served.push_back(*found);
  }
  EXPECT_NE(served[0].first, std::this_thread::get_id()) << "off the caller's thread";
  EXPECT_EQ(served[1].first, served[0].first);
  EXPECT_EQ(served[2].first, served[0].first);
  EXPECT_EQ(served[2].second, 3) << "the third job ran on the thread of the first two";
}

// The work may use its owner's state: the task's end, with its owner's,
// waits for the work under way.
TEST(OffLoopTask, ItsEndWaitsForTheWorkUnderWay) {
  std::promise<void> begun;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto owners_state = std::make_unique<std::vector<int>>();
  std::atomic<bool> ended = false;
  std::optional<OffLoopTask<int>> task(std::in_place);
  ASSERT_TRUE(task->start([&, state = owners_state.get()] {
    begun.set_value();
    released.wait();
    state->assign(4096, 1);
    ended = true;
    return 0;
  }));
  begun.get_future().wait();

  bool ended_when_gone = false;
  std::thread owner_ends([&] {
    release.set_value();
    task.reset();
    ended_when_gone = ended;
    owners_state.reset();
  });
  owner_ends.join();
  EXPECT_TRUE(ended_when_gone);
}

}  // namespace
}  // namespace quorv::organs
