#include "app/quorv-app/pagehost/connection_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace quorv::app {
namespace {

using namespace std::chrono_literals;

template <typename Condition>
bool eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Counts the threads started and ended; it lives as long as they do.
struct Counted {
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
};

ConnectionThreads::Start counting_start(std::shared_ptr<Counted> counted) {
  return [counted](ConnectionThreads::Job job) {
    ++counted->started;
    std::thread([counted, job = std::move(job)] {
      job();
      ++counted->ended;
    }).detach();
    return true;
  };
}

TEST(ConnectionThreads, AThreadWhoseJobEndedTakesTheNextAndLeavesWhenNoneComesInTime) {
  auto counted = std::make_shared<Counted>();
  auto threads = ConnectionThreads::create(counting_start(counted), 60s);
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(threads->run([&done] { ++done; }));
    ASSERT_TRUE(eventually([&] { return done == i + 1; }));
  }
  // Each job came once the one before had ended: a thread per job would be 20.
  EXPECT_LT(counted->started, 10);
  EXPECT_EQ(counted->ended, 0);

  // Jobs that hold their threads each get one: none waits behind another.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(threads->run([released, &running] {
      ++running;
      released.wait();
    }));
  EXPECT_TRUE(eventually([&] { return running == 3; }));
  release.set_value();

  auto brief_counted = std::make_shared<Counted>();
  auto brief = ConnectionThreads::create(counting_start(brief_counted), 1ms);
  ASSERT_TRUE(brief->run([] {}));
  EXPECT_TRUE(eventually([&] { return brief_counted->ended == 1; }));

  auto refused = ConnectionThreads::create([](ConnectionThreads::Job) { return false; }, 60s);
  EXPECT_FALSE(refused->run([] {}));
}

}  // namespace
}  // namespace quorv::app
