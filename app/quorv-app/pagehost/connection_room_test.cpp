/*
 * Plays newcomers, answers and keys against a small room and checks who is shut and in which
 * order. Ids stand in for connections throughout.
 */
#include "app/quorv-app/pagehost/connection_room.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorv::app {
namespace {

// Room for three connections without the key and two with it; the ids displaced are noted in
// order.
struct Room {
  ConnectionRoom room{3, 2};
  std::vector<std::uint64_t> shut;
  void enter(std::uint64_t id) {
    room.enter(id, [this](std::uint64_t displaced) { shut.push_back(displaced); });
  }
};

TEST(ConnectionRoom, ANewcomerDisplacesTheKeylessConnectionIdleLongestThenTheOldestRequest) {
  Room r;
  for (std::uint64_t id = 1; id <= 3; ++id) r.enter(id);
  EXPECT_TRUE(r.shut.empty());
  // Answered in the order 2, 1, so 2 has been idle longer and goes first although 1 entered
  // earlier.
  r.room.answered(2);
  r.room.answered(1);
  r.enter(4);
  r.enter(5);
  EXPECT_EQ(r.shut, (std::vector<std::uint64_t>{2, 1})) << "the idle ones first, idle longest first";
  // Going idle and back puts 4 behind 5, which leaves 3 as the oldest request.
  r.room.answered(4);
  r.room.request_arrived(4);
  r.enter(6);
  EXPECT_EQ(r.shut, (std::vector<std::uint64_t>{2, 1, 3})) << "no one idle: the request that came first";
  EXPECT_EQ(r.room.without_key(), 3u);
  // The keyed room is empty here, so the refusal comes from the displacement alone.
  EXPECT_FALSE(r.room.presented_key(3)) << "a displaced connection is closed even with the key";
}

TEST(ConnectionRoom, KeyedConnectionsHaveRoomOfTheirOwnAndNeverMakeWay) {
  Room r;
  for (std::uint64_t id = 1; id <= 3; ++id) r.enter(id);
  EXPECT_TRUE(r.room.presented_key(1));
  EXPECT_TRUE(r.room.presented_key(1)) << "again on the same connection";
  r.room.answered(2);
  EXPECT_TRUE(r.room.presented_key(2)) << "an idle connection presents it with its next request";
  EXPECT_FALSE(r.room.presented_key(3)) << "the keyed room is full";
  // Only 3 is left without the key, so 10 and 11 still fit. Each of the nine from 12 to 20
  // displaces one: first 3, then 10 to 17.
  for (std::uint64_t id = 10; id <= 20; ++id) r.enter(id);
  EXPECT_EQ(r.room.with_key(), 2u);
  EXPECT_EQ(r.shut, (std::vector<std::uint64_t>{3, 10, 11, 12, 13, 14, 15, 16, 17}));
  // Changes nothing for a keyed connection; it must not put 1 back among those that can be
  // displaced.
  r.room.answered(1);
  // Leaving frees a keyed place, which 21 then takes.
  r.room.leave(2);
  r.enter(21);
  EXPECT_TRUE(r.room.presented_key(21));
  EXPECT_EQ(r.room.with_key(), 2u);
}

}  // namespace
}  // namespace quorv::app
