/*
 * Drives the door with hand-made times and ids, so neither sockets nor waiting are needed. One
 * test follows heads and displacement, the other deadlines.
 */
#include "app/quorv-app/pagehost/connection_door.hpp"

#include <gtest/gtest.h>

#include "app/quorv-app/pagehost/http_message.hpp"

namespace quorv::app {
namespace {

using Clock = ConnectionDoor::Clock;
using std::chrono::seconds;

TEST(ConnectionDoor, AWholeHeadLeavesTheDoorWithAllItsBytesAndAFullDoorLetsTheFirstComerGo) {
  const Clock::time_point t0{};
  ConnectionDoor door(3, seconds(5));
  EXPECT_FALSE(door.admit(1, t0));
  EXPECT_FALSE(door.admit(2, t0));
  EXPECT_FALSE(door.admit(3, t0));
  EXPECT_EQ(door.heard(2, "GET / HTTP/1.1\r\nHost: x").head, ConnectionDoor::Head::Incomplete);
  // With a limit of 3, the fourth connection pushes out 1, and the fifth pushes out 2.
  EXPECT_EQ(door.admit(4, t0), 1u);
  EXPECT_EQ(door.admit(5, t0), 2u) << "a head begun does not keep a connection at a full door";

  // The bytes after the blank line belong to the next request and must be handed on with the head,
  // or they would be lost.
  const auto whole = door.heard(4, "GET / HTTP/1.1\r\n\r\nPOST");
  EXPECT_EQ(whole.head, ConnectionDoor::Head::Whole);
  EXPECT_EQ(whole.received, "GET / HTTP/1.1\r\n\r\nPOST");
  EXPECT_EQ(door.waiting(), (std::vector<std::uint64_t>{3, 5}));
  EXPECT_EQ(door.heard(4, "more").head, ConnectionDoor::Head::Incomplete) << "gone from the door";

  // One byte past the limit with no end of head; the connection leaves the door just as one with a
  // whole head does.
  EXPECT_EQ(door.heard(3, std::string(kMaxHeadBytes + 1, 'a')).head, ConnectionDoor::Head::TooLarge);
  door.leave(5);
  EXPECT_TRUE(door.waiting().empty());
  EXPECT_FALSE(door.next_deadline());
}

TEST(ConnectionDoor, ConnectionsLeaveAtTheirDeadlineInTheOrderTheyCame) {
  const Clock::time_point t0{};
  ConnectionDoor door(8, seconds(5));
  EXPECT_FALSE(door.admit(1, t0));
  EXPECT_FALSE(door.admit(2, t0 + seconds(2)));
  EXPECT_FALSE(door.admit(3, t0 + seconds(3)));
  EXPECT_EQ(door.next_deadline(), t0 + seconds(5));
  // The deadlines fall at 5, 7 and 8 seconds, so nothing is due at 4.
  EXPECT_TRUE(door.expire(t0 + seconds(4)).empty());
  // A deadline that falls exactly on the given time counts as past: 2 + 5 is 7.
  EXPECT_EQ(door.expire(t0 + seconds(7)), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(door.next_deadline(), t0 + seconds(8));
  EXPECT_EQ(door.waiting(), (std::vector<std::uint64_t>{3}));
}

}  // namespace
}  // namespace quorv::app
