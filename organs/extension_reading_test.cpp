/*
 * Drives a reading with lambdas in place of real file work and polls take() for the outcome. One
 * test holds the reader on a future to look at the state between start and finish; the other makes
 * it throw. Both bound their polling to two minutes.
 */
#include "organs/extension_reading.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace quorv::organs {
namespace {

// Takes until the reading's result comes; the deadline only stops a test that hangs.
std::optional<ExtensionInventory> take_when_finished(ExtensionReading& reading) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto found = reading.take()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

TEST(ExtensionReading, TheCallerGoesOnWhileTheFilesAreReadAndTakesTheResultOnce) {
  // The worker waits on this future until set_value(), so the take and the second start below
  // surely come before the reading has finished.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> reads = 0;
  ExtensionReading reading([&] {
    ++reads;
    released.wait();
    return ExtensionInventory{{}, {{"C:\\p\\Preferences", FileRefusal::too_large}}};
  });
  EXPECT_FALSE(reading.take()) << "none started";

  reading.start();
  EXPECT_FALSE(reading.take()) << "still reading";
  reading.start();
  release.set_value();
  const auto found = take_when_finished(reading);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->refused_files.size(), 1u);
  EXPECT_EQ(reads, 1) << "a start during a reading starts none";
  EXPECT_FALSE(reading.take()) << "taken once";

  // The future stays ready once set, so this reading is not held up and the count goes from 1 to
  // 2.
  reading.start();
  ASSERT_TRUE(take_when_finished(reading));
  EXPECT_EQ(reads, 2);
}

TEST(ExtensionReading, WhatTheReadingThrewComesWithItsResult) {
  ExtensionReading reading([]() -> ExtensionInventory { throw std::runtime_error("profil illisible"); });
  reading.start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  bool thrown = false;
  while (!thrown && std::chrono::steady_clock::now() < deadline) {
    try {
      // Until the worker is done take() returns none, and then it throws, so no round may yield an
      // inventory.
      EXPECT_FALSE(reading.take());
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "profil illisible");
      thrown = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(thrown);
  EXPECT_FALSE(reading.take()) << "thrown once";
}

}  // namespace
}  // namespace quorv::organs
