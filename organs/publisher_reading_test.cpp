/*
 * Drives the batch worker with made-up probes, so that the test decides when a read ends or fails
 * and no file is touched. One probe blocks on a future, which keeps a batch under way while the
 * test calls start and take around it; the other throws on the worker's thread. The outcome is
 * then polled for, since take returns at once while a batch runs.
 */
#include "organs/publisher_reading.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace quorv::organs {
namespace {

// Takes until the batch's results come; the deadline only stops a test that hangs.
std::optional<std::vector<PublisherResult>> take_when_finished(PublisherReading& reading) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto found = reading.take()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// A file that takes as long to read as the test wants: a program of any size.
TEST(PublisherReading, TheCallerGoesOnWhileALargeFileIsReadAndTakesTheResultsOnce) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Counted on the worker's thread and compared on the test's, hence atomic.
  std::atomic<int> reads = 0;
  PublisherProbe probe{.read_file = [&](std::string_view path, bool signer_check) -> std::optional<FileReading> {
                         ++reads;
                         if (path == "C:\\large.exe") released.wait();
                         return FileReading{{1, 1, 1},
                                            sys::sha256(path),
                                            signer_check ? std::optional<std::string>("Vendor") : std::nullopt};
                       },
                       .identify =
                           [](std::string_view) {
                             return std::optional(FileIdentity{1, 1, 1});
                           }};
  PublisherReading reading(probe);
  EXPECT_FALSE(reading.take()) << "none started";

  // The blocking file comes first, so the batch cannot finish before the release, however fast the
  // worker is.
  ASSERT_TRUE(reading.start({{"C:\\large.exe", std::nullopt}, {"C:\\small.exe", std::nullopt}}));
  EXPECT_FALSE(reading.take()) << "still reading";
  EXPECT_FALSE(reading.start({{"C:\\other.exe", std::nullopt}})) << "one batch at a time";
  // Before the polling, which would otherwise run to its deadline with the worker still waiting.
  release.set_value();
  const auto found = take_when_finished(reading);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].path, "C:\\large.exe");
  EXPECT_EQ((*found)[1].found.signer, "Vendor");
  EXPECT_EQ(reads, 2) << "the refused batch was not read";
  EXPECT_FALSE(reading.take()) << "taken once";

  // Taking the results joined the worker, which frees the reading for a new batch.
  ASSERT_TRUE(reading.start({{"C:\\other.exe", std::nullopt}}));
  ASSERT_TRUE(take_when_finished(reading));
}

TEST(PublisherReading, WhatTheReadingThrewComesWithItsResults) {
  PublisherProbe probe{.read_file = [](std::string_view, bool) -> std::optional<FileReading> {
                         throw std::runtime_error("lecture impossible");
                       },
                       .identify = [](std::string_view) { return std::optional(FileIdentity{}); }};
  PublisherReading reading(probe);
  ASSERT_TRUE(reading.start({{"C:\\a.exe", std::nullopt}}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  bool thrown = false;
  while (!thrown && std::chrono::steady_clock::now() < deadline) {
    try {
      // Empty while the worker runs; results here in place of the exception would fail the test.
      EXPECT_FALSE(reading.take());
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "lecture impossible");
      thrown = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(thrown);
  // The take that threw had already joined the worker and cleared the exception.
  EXPECT_FALSE(reading.take()) << "thrown once";
}

}  // namespace
}  // namespace quorv::organs
