/*
 * Follows one stream through emitting, overflow, close and release, counting callbacks in `told`,
 * whose expected values build on the steps before.
 */
#include "app/quorv-app/pagehost/event_hub.hpp"

#include <gtest/gtest.h>

namespace quorv::app {
namespace {

TEST(EventHub, AStreamIsToldOfEachTextAndOfTheCloseAndCountsWhileItsReaderHoldsIt) {
  EventHub hub;
  int told = 0;
  auto stream = hub.open([&told] { ++told; });
  EXPECT_EQ(hub.open_streams(), 1u);
  hub.emit("a");
  hub.emit("b");
  EXPECT_EQ(told, 2);
  EXPECT_EQ(stream->take(), "a");
  EXPECT_EQ(stream->take(), "b");
  EXPECT_FALSE(stream->take());

  // Emits 69 texts into an empty queue that holds 64: the last five are dropped, so `told` goes
  // from 2 to 66.
  for (std::size_t i = 0; i < EventHub::kPendingLimit + 5; ++i) hub.emit("x");
  EXPECT_EQ(told, 2 + static_cast<int>(EventHub::kPendingLimit)) << "a dropped text is not announced";
  while (stream->take()) {
  }
  EXPECT_FALSE(stream->closed());
  hub.close();
  EXPECT_TRUE(stream->closed());
  // The close adds one call, 67 in all.
  EXPECT_EQ(told, 3 + static_cast<int>(EventHub::kPendingLimit));
  EXPECT_TRUE(hub.open([] {})->closed()) << "a stream opened after the close";

  stream.reset();
  EXPECT_EQ(hub.open_streams(), 0u);
}

}  // namespace
}  // namespace quorv::app
