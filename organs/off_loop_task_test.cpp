#include "organs/off_loop_task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

namespace quorv::organs {
namespace {

// Takes until the result comes; the deadline only stops a test that hangs.
std::optional<std::string> take_when_finished(OffLoopTask<std::string>& task) {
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

}  // namespace
}  // namespace quorv::organs
