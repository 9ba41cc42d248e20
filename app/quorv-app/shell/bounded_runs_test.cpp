/*
 * Checks the order, the bounds and the refusals of BoundedRuns through the Start function handed
 * to it. The first test keeps started jobs in a vector and calls them by hand, so no thread or
 * timing is involved. The second uses detached threads and many callers, with the jobs held back
 * by a shared future so that the counts settle before they are compared.
 */
#include "app/quorv-app/shell/bounded_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait.hpp"

namespace quorv::app {
namespace {

using namespace std::chrono_literals;

TEST(BoundedRuns, WaitingJobsRunInTheOrderTheyCameOnTheThreadOfTheOneBefore) {
  std::vector<BoundedRuns::Job> started;
  auto runs = BoundedRuns::create([&](BoundedRuns::Job job) { started.push_back(std::move(job)); }, 1, 3);
  std::string order;
  // With one running place and three waiting ones, a is started while b, c and d wait; e finds the
  // queue full.
  for (char name : std::string("abcd")) ASSERT_TRUE(runs->run([&order, name] { order += name; }));
  EXPECT_FALSE(runs->run([&order] { order += 'e'; })) << "three wait already";
  ASSERT_EQ(started.size(), 1u);

  // This one call runs a and then b, c and d, since the work loop takes the next waiting job
  // before it returns.
  started[0]();
  EXPECT_EQ(order, "abcd");
  // Nothing runs now: the next job starts at once, on a thread of its own.
  ASSERT_TRUE(runs->run([&order] { order += 'f'; }));
  ASSERT_EQ(started.size(), 2u);
  started[1]();
  EXPECT_EQ(order, "abcdf");
}

TEST(BoundedRuns, ManyCallersAtOnceRunAtMostTheBoundTogetherAndEveryJobTakenRunsOnce) {
  constexpr std::size_t kRunning = 3;
  constexpr std::size_t kWaiting = 5;
  constexpr int kCallers = 32;
  // Lives as long as the threads that count in it.
  struct Counts {
    std::atomic<int> threads{0};
    std::atomic<int> running{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    int most = 0;
  };
  auto counts = std::make_shared<Counts>();
  auto runs = BoundedRuns::create(
      [counts](BoundedRuns::Job job) {
        ++counts->threads;
        std::thread(std::move(job)).detach();
      },
      kRunning, kWaiting);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch all_there(kCallers);
  std::atomic<int> taken{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i)
    callers.emplace_back([&] {
      // No caller goes on until all 32 have arrived, so that they compete for the places.
      all_there.arrive_and_wait();
      const bool was_taken = runs->run([counts, released] {
        const int now = ++counts->running;
        {
          std::scoped_lock lock(counts->mutex);
          counts->most = std::max(counts->most, now);
        }
        // No job ends before the release, so no place comes free while callers still ask: exactly
        // 3 + 5 = 8 are taken and 24 refused.
        released.wait();
        --counts->running;
        ++counts->done;
      });
      if (was_taken) ++taken;
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(taken, static_cast<int>(kRunning + kWaiting)) << "the others are refused at once";
  // The callers may be joined before the detached threads have begun their jobs, hence the wait.
  testing::wait_until(
      "the first jobs running", [&] { return counts->running == static_cast<int>(kRunning); }, 5ms);

  release.set_value();
  testing::wait_until(
      "every job taken done", [&] { return counts->done == taken; }, 5ms);
  {
    std::scoped_lock lock(counts->mutex);
    EXPECT_EQ(counts->most, static_cast<int>(kRunning));
  }
  // Each waiting job ran on the thread of one that ended.
  EXPECT_EQ(counts->threads, static_cast<int>(kRunning));
  // Every place is free again once the last thread has left.
  testing::wait_until(
      "the jobs gone", [&] { return counts->running == 0; }, 5ms);
  std::atomic<int> after{0};
  for (std::size_t i = 0; i < kRunning + kWaiting; ++i) ASSERT_TRUE(runs->run([&after] { ++after; }));
  testing::wait_until(
      "the jobs taken after", [&] { return after == static_cast<int>(kRunning + kWaiting); }, 5ms);
}

}  // namespace
}  // namespace quorv::app
