/*
 * Runs walk_newest_events over a fake log whose events are plain numbers, and checks what was kept
 * against the fetches and renders the fake counted.
 */
#include "organs/event_log.hpp"

#include <gtest/gtest.h>

#include "organs/fake_event_log.hpp"

namespace quorv::organs {
namespace {

// numbered(30, 30) gives "30" down to "1". The elements are optional so that a test can blank one
// to play an event that cannot be rendered.
std::vector<std::optional<std::string>> numbered(int newest, int count) {
  std::vector<std::optional<std::string>> events;
  for (int n = newest; n > newest - count; --n) events.push_back(std::to_string(n));
  return events;
}

// Walks "c" keeping every event down to `stop_at`, skipping those listed.
std::vector<std::string> walk(FakeEventLog& log, int stop_at, std::vector<std::string> skipped = {}) {
  std::vector<std::string> seen;
  walk_newest_events(log, "c", "f", [&](std::string_view xml) {
    // Tested before the skip list, so a number at or below the bound stops the walk even if it is
    // listed.
    if (std::stoi(std::string(xml)) <= stop_at) return EventVisit::stop;
    if (std::ranges::find(skipped, xml) != skipped.end()) return EventVisit::skipped;
    seen.emplace_back(xml);
    return EventVisit::kept;
  });
  return seen;
}

TEST(WalkNewestEvents, KeepsFourBatchesAtMostNewestFirst) {
  FakeEventLog log;
  log.channels["c"] = numbered(180, 80);
  const std::vector<std::string> seen = walk(log, 0);
  // Three batches keep 48, still below 50, so a fourth is taken whole: 64 events, 180 down to 117.
  ASSERT_EQ(seen.size(), 64u);
  EXPECT_EQ(seen.front(), "180");
  EXPECT_EQ(seen.back(), "117");
  EXPECT_EQ(log.fetches, 4u);
  EXPECT_EQ(log.opened, (std::vector<std::string>{"c|f"}));
}

TEST(WalkNewestEvents, SkippedEventsDoNotCountTowardsTheLimit) {
  FakeEventLog log;
  log.channels["c"] = numbered(100, 100);
  std::vector<std::string> skipped;
  for (int n = 100; n > 80; --n) skipped.push_back(std::to_string(n));
  // The first batch is all skipped and the second keeps 12, so four batches leave 44; the fifth
  // adds 16.
  const std::vector<std::string> seen = walk(log, 0, skipped);
  EXPECT_EQ(seen.size(), 60u);  // 4 batches held 20 skipped and 44 kept: a fifth batch was read
  EXPECT_EQ(log.fetches, 5u);
}

TEST(WalkNewestEvents, StopsAtAKnownEventWithoutRenderingTheRest) {
  FakeEventLog log;
  log.channels["c"] = numbered(30, 30);
  log.channels["c"][1] = std::nullopt;  // cannot be rendered: passed over
  // Event 30 is kept, 29 is blank, 28 is kept and 27 stops the walk: four renders from a batch of
  // 16.
  EXPECT_EQ(walk(log, 27), (std::vector<std::string>{"30", "28"}));
  EXPECT_EQ(log.fetches, 1u);
  EXPECT_EQ(log.renders, 4u);

  EXPECT_TRUE(walk(log, 30).empty());  // nothing new: one fetch, one event looked at
}

TEST(WalkNewestEvents, AQueryThatDoesNotOpenOrAnEmptyLogGivesNothing) {
  FakeEventLog log;
  EXPECT_TRUE(walk(log, 0).empty());
  log.channels["c"] = {};
  EXPECT_TRUE(walk(log, 0).empty());
  // The one fetch belongs to the empty log; the query that did not open gave no cursor to fetch
  // from.
  EXPECT_EQ(log.fetches, 1u);
}

}  // namespace
}  // namespace quorv::organs
