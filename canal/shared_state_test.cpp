/*
 * Tests the rules of the slots (bounds, replacement, emptying by a take, breaking on an exception)
 * and the connection record. Two tests race a depositing thread against takes, because Slot::take
 * first looks at a flag without the lock and must still miss nothing in the end. The other tests
 * run on one thread.
 */
#include "canal/shared_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace quorv::canal {
namespace {

InboxEvent numbered_event(int n) {
  // The number goes into detail, so the order of the events can be read back after the drain.
  InboxEvent e = app_gone_event();
  e.detail = std::to_string(n);
  return e;
}

TEST(Inbox, The65thEventIsLostAndTheFirst64StayInOrder) {
  SharedState state;
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(state.post_event(numbered_event(i)));
  EXPECT_FALSE(state.post_event(numbered_event(64)));
  const auto events = state.drain_inbox();
  ASSERT_EQ(events.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(events[i].detail, std::to_string(i));
  EXPECT_TRUE(state.drain_inbox().empty());
  EXPECT_TRUE(state.post_event(numbered_event(65))) << "draining frees the inbox";
}

TEST(Slots, BoundedListsDropBeyondTheirBound) {
  SharedState state;
  for (std::uint32_t i = 0; i < 64; ++i) {
    EXPECT_TRUE(state.deposit_answer({.pid = i}));
    EXPECT_TRUE(state.deposit_clip({.writes = i}));
  }
  EXPECT_FALSE(state.deposit_answer({.pid = 64}));
  EXPECT_FALSE(state.deposit_clip({.writes = 64}));
  // Pid 63 is last: the refused 64 was dropped and did not push out an older answer.
  EXPECT_EQ(state.take_answers().back().pid, 63u);
  EXPECT_EQ(state.take_clips().size(), 64u);
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(state.deposit_forget("k"));
  EXPECT_EQ(state.take_forget().size(), 200u) << "forget requests are not bounded";
}

TEST(Slots, ExceptionsKeepTheFirstPerProcessAndAtMost64) {
  SharedState state;
  EXPECT_TRUE(state.deposit_exception({7, "first"}));
  EXPECT_FALSE(state.deposit_exception({7, "second"}));
  // Pids 100 to 162 are 63 deposits, which with pid 7 fill the list to 64. Pid 500 is new, so the
  // bound alone refuses it.
  for (std::uint32_t pid = 100; pid < 163; ++pid) EXPECT_TRUE(state.deposit_exception({pid, std::nullopt}));
  EXPECT_FALSE(state.deposit_exception({500, std::nullopt}));
  const auto taken = state.take_exceptions();
  ASSERT_EQ(taken.size(), 64u);
  EXPECT_EQ(taken.front(), (ExceptionDeposit{7, "first"}));
}

TEST(Slots, ReplacedSlotsKeepTheLastDepositAndTakeEmptiesThem) {
  SharedState state;
  state.deposit_presence({.idle_ms = 1});
  state.deposit_presence({.idle_ms = 2, .foreground = 9});
  EXPECT_EQ(state.take_presence(), (PresenceReport{2, 9}));
  EXPECT_FALSE(state.take_presence().has_value());

  EXPECT_TRUE(state.deposit_windows(std::vector<std::uint32_t>(200, 1)));
  EXPECT_FALSE(state.deposit_windows(std::vector<std::uint32_t>(201, 2)));
  // Still the list of 200: the refused 201 ids did not replace it.
  EXPECT_EQ(state.take_windows()->size(), 200u);

  EXPECT_TRUE(state.deposit_temoin(30));
  EXPECT_FALSE(state.deposit_temoin(31));
  EXPECT_EQ(state.take_temoin(), 30u);

  state.deposit_verrou({"a", "b"});
  // A request with both fields absent is still a deposit. The take must return a request with
  // empty fields, which differs from finding nothing pending.
  state.deposit_verrou({std::nullopt, std::nullopt});
  EXPECT_EQ(state.take_verrou(), (VerrouRequest{}));
}

TEST(Slots, AFlagSetTwiceCountsOnce) {
  SharedState state;
  state.request_stop();
  state.request_stop();
  EXPECT_TRUE(state.take_stop());
  EXPECT_FALSE(state.take_stop());
  // Each flag has its own slot, so raising stop leaves distress down.
  EXPECT_FALSE(state.take_distress());
}

TEST(Answers, NormalisedFromTheConsolesWords) {
  const struct {
    bool mine, remember;
    AnswerDeposit stored;
  } cases[] = {
      {false, true, {5, true, false, std::nullopt}},
      {true, true, {5, false, true, "secret"}},
      {true, false, {5, false, false, std::nullopt}},
      {false, false, {5, true, false, std::nullopt}},
  };
  // Each row sends a password, and only the one with both words true may keep it.
  for (const auto& c : cases)
    EXPECT_EQ(AnswerDeposit::from_request(5, c.mine, c.remember, "secret"), c.stored) << c.mine << c.remember;
}

TEST(Photographie, EmptyUntilTheFirstPublicationThenCopied) {
  SharedState state;
  EXPECT_FALSE(state.copy_photographie().has_value());
  state.publish_photographie("{}");
  EXPECT_EQ(state.copy_photographie(), "{}");
  EXPECT_EQ(state.copy_photographie(), "{}") << "a copy leaves the snapshot in place";
}

TEST(Slot, WorkThatFailsUnderTheLockBreaksOnlyThatSlot) {
  Slot<std::vector<int>> slot;
  EXPECT_THROW(slot.locked([](std::vector<int>& v) {
    // The push comes before the throw, so the value really is changed halfway. The take below must
    // return an empty list, not this 1.
    v.push_back(1);
    throw std::runtime_error("holder failed");
  }),
               std::runtime_error);
  EXPECT_TRUE(slot.broken());
  EXPECT_FALSE(slot.locked([](std::vector<int>& v) { v.push_back(2); })) << "deposits are dropped";
  EXPECT_TRUE(slot.take().empty()) << "takes find nothing";
}

TEST(Slot, NoDepositIsMissedByTakesRacingWithIt) {
  Slot<std::vector<int>> slot;
  constexpr int kDeposits = 20000;
  std::thread depositor([&] {
    for (int i = 0; i < kDeposits; ++i) slot.locked([&](std::vector<int>& v) { v.push_back(i); });
  });
  std::vector<int> taken;
  const auto take_all = [&] {
    for (int n : slot.take()) taken.push_back(n);
  };
  while (taken.size() < static_cast<std::size_t>(kDeposits / 2)) take_all();
  // The loop above may stop with up to half of the deposits still to come, so the join matters:
  // without it the last take could run too early.
  depositor.join();
  // Once the deposits are over, one take finds every one left.
  take_all();
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kDeposits));
  // Takes are appended in the order they were made, so a lost, doubled or swapped deposit breaks
  // this equality.
  for (int i = 0; i < kDeposits; ++i) ASSERT_EQ(taken[i], i);
  EXPECT_TRUE(slot.take().empty());
}

TEST(ChannelStatus, ConnectionsDeparturesAndContact) {
  ChannelStatus status;
  using Clock = ChannelStatus::Clock;
  // Made-up times let the test reach both sides of the five-second limit without sleeping.
  const Clock::time_point t0{};
  EXPECT_FALSE(status.recently_in_contact(t0));

  status.note_connection();
  status.note_connection();
  EXPECT_TRUE(status.take_new_connection());
  EXPECT_FALSE(status.take_new_connection()) << "two connections between two looks are seen once";

  status.note_connection_end();
  // connected_ is a flag, not a count: two connections followed by two ends make one departure.
  status.note_connection_end();
  EXPECT_EQ(status.console_departs(), 1u) << "one open connection ends once";
  EXPECT_FALSE(status.connected());

  status.note_contact(t0);
  EXPECT_TRUE(status.recently_in_contact(t0 + std::chrono::milliseconds(4999)));
  EXPECT_FALSE(status.recently_in_contact(t0 + std::chrono::seconds(5)));
}

TEST(SharedState, ConcurrentDepositsAndTakesLoseNothingWithinBounds) {
  SharedState state;
  std::thread channel([&] {
    for (int i = 0; i < 10000; ++i) state.deposit_forget(std::to_string(i));
  });
  // The loop ends only once 10000 keys have been taken, so a lost deposit shows as a test that
  // never finishes.
  std::size_t taken = 0;
  while (taken < 10000) taken += state.take_forget().size();
  channel.join();
  EXPECT_EQ(taken, 10000u);
}

}  // namespace
}  // namespace quorv::canal
