#include "app/quorv-app/pagehost/connection_room.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorv::app {
namespace {

struct Room {
  ConnectionRoom room{3, 2};
  std::vector<std::uint64_t> shut;
  void enter(std::uint64_t id) {
    room.enter(id, [this](std::uint64_t displaced) { shut.push_back(displaced); });
  }
};

TEST(ConnectionRoom, ANewcomerWithoutTheKeyDisplacesTheOldestOneWithoutIt) {
  Room r;
  for (std::uint64_t id = 1; id <= 3; ++id) r.enter(id);
  EXPECT_TRUE(r.shut.empty());
  ASSERT_TRUE(r.room.presented_key(2));
  r.enter(4);
  EXPECT_TRUE(r.shut.empty()) << "the keyed connection made room";
  r.enter(5);
  r.enter(6);
  EXPECT_EQ(r.shut, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(r.room.without_key(), 3u);
  EXPECT_EQ(r.room.with_key(), 1u);
  EXPECT_FALSE(r.room.presented_key(1)) << "a displaced connection is closed even with the key";
}

TEST(ConnectionRoom, KeyedConnectionsHaveRoomOfTheirOwnUpToItsLimit) {
  Room r;
  for (std::uint64_t id = 1; id <= 3; ++id) r.enter(id);
  EXPECT_TRUE(r.room.presented_key(1));
  EXPECT_TRUE(r.room.presented_key(1)) << "again on the same connection";
  EXPECT_TRUE(r.room.presented_key(2));
  EXPECT_FALSE(r.room.presented_key(3)) << "the keyed room is full";
  for (std::uint64_t id = 10; id <= 20; ++id) r.enter(id);
  EXPECT_EQ(r.room.with_key(), 2u) << "newcomers without the key never displace keyed connections";
  r.room.leave(1);
  r.enter(21);
  EXPECT_TRUE(r.room.presented_key(21));
  EXPECT_EQ(r.room.with_key(), 2u);
}

}  // namespace
}  // namespace quorv::app
