/*
 * Checks, on a single thread, how the snapshot's two counters are put together and how a
 * TraceChannel behaves at its capacity.
 */
#include "organs/trace_counters.hpp"

#include <gtest/gtest.h>

#include "organs/trace_event.hpp"

namespace quorv::organs {
namespace {

TEST(TraceCounters, ZeroWithoutASessionElseTheTwoCounts) {
  // Without a drop counter there is no session, so the 42 received events are not shown either.
  EXPECT_EQ(tracing_counters(nullptr, 42), (TraceCounters{0, 0}));
  DroppedTraceRecords dropped;
  dropped.add_one();
  dropped.add_one();
  EXPECT_EQ(tracing_counters(&dropped, 42), (TraceCounters{42, 2}));
}

TEST(TraceChannel, AFullChannelRefusesTheNewRecord) {
  TraceChannel channel(2);
  EXPECT_TRUE(channel.try_send(WatchedFileTouched{1, 4}));
  EXPECT_TRUE(channel.try_send(WatchedFileTouched{2, 4}));
  // Capacity 2 is reached: the third record is refused and the queued ones stay. Taking out pid 1
  // frees the place that the next attempt with pid 3 uses, and arrival order holds.
  EXPECT_FALSE(channel.try_send(WatchedFileTouched{3, 4}));
  EXPECT_EQ(std::get<WatchedFileTouched>(*channel.try_receive()).pid, 1u);
  EXPECT_TRUE(channel.try_send(WatchedFileTouched{3, 4}));
  EXPECT_EQ(std::get<WatchedFileTouched>(*channel.try_receive()).pid, 2u);
  EXPECT_EQ(std::get<WatchedFileTouched>(*channel.try_receive()).pid, 3u);
  EXPECT_FALSE(channel.try_receive().has_value());
}

}  // namespace
}  // namespace quorv::organs
