/*
 * Drives the cache with a hand-set clock and a counted reading, so expiry and failure need neither
 * waiting nor a real console. The tests change the fake system between calls to get() and judge by
 * the read count whether the cache answered by itself.
 */
#include "organs/console_user.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorv::organs {
namespace {

using Clock = ConsoleUserCache::Clock;

struct FakeSystem {
  int reads = 0;
  std::optional<ConsoleUser> user;
  Clock::time_point now{};
  bool fail = false;
};

// Both callables refer to `system`, so it must outlive the cache. The cache holds a mutex and
// cannot be moved; returning it works because the object is built directly in the caller's
// variable.
ConsoleUserCache cache_over(FakeSystem& system) {
  return ConsoleUserCache(
      [&system]() -> std::optional<ConsoleUser> {
        // Counted before the throw, so a failed reading counts too.
        ++system.reads;
        if (system.fail) throw std::runtime_error("reading failed");
        return system.user;
      },
      [&system] { return system.now; });
}

TEST(ConsoleUserCache, KeepsAReadingFor60SecondsEvenNone) {
  FakeSystem system;
  ConsoleUserCache cache = cache_over(system);
  EXPECT_FALSE(cache.get().has_value());
  system.user = ConsoleUser{"S-1-5-21-1", "C:\\Users\\ana"};
  system.now += std::chrono::seconds(59);
  EXPECT_FALSE(cache.get().has_value()) << "nobody at the console stays cached";
  EXPECT_EQ(system.reads, 1);
  // At exactly 60 seconds the age is no longer below kTtl, so this call reads again.
  system.now += std::chrono::seconds(1);
  EXPECT_EQ(cache.get(), system.user);
  EXPECT_EQ(system.reads, 2);
}

TEST(ConsoleUserCache, AClockGoingBackKeepsTheReading) {
  FakeSystem system;
  system.now = Clock::time_point{} + std::chrono::hours(1);
  system.user = ConsoleUser{"S-1-5-21-1", "C:\\Users\\ana"};
  ConsoleUserCache cache = cache_over(system);
  cache.get();
  // The clock now stands before the time the reading was taken, which get() treats as still fresh.
  system.now -= std::chrono::minutes(5);
  cache.get();
  EXPECT_EQ(system.reads, 1);
}

TEST(ConsoleUserCache, AReadingThatFailsLeavesTheCacheUnused) {
  FakeSystem system;
  ConsoleUserCache cache = cache_over(system);
  system.fail = true;
  EXPECT_THROW(cache.get(), std::runtime_error);
  system.fail = false;
  cache.get();
  cache.get();
  // One failed reading, then one for each of the two later calls: without the broken state the
  // last call would have been answered from the cache.
  EXPECT_EQ(system.reads, 3) << "every call reads afresh";
}

}  // namespace
}  // namespace quorv::organs
