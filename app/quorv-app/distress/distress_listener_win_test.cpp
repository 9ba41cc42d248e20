// The listener thread for real: hotkeys and thread messages work under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "app/quorv-app/distress/distress_listener.hpp"
#include "tests/support/wait.hpp"

namespace quorv::app {
namespace {

// A hotkey the test thread holds for a while, as another program would.
class HeldHotkey {
 public:
  // Registration fails when the combination is taken, so a temporary HeldHotkey also serves as a
  // probe: held() tells whether the shortcut was free, and the destructor gives it back at the end
  // of the statement.
  HeldHotkey(int id, DistressCombination c)
      : id_(id), held_(RegisterHotKey(nullptr, id, c.modifiers | MOD_NOREPEAT, c.vk) != 0) {}
  ~HeldHotkey() {
    if (held_) UnregisterHotKey(nullptr, id_);
  }
  bool held() const { return held_; }

 private:
  int id_;
  bool held_;
};

// Waits for at least `count` presses, then asks for exactly that many, so that one too many fails
// as well.
bool wait_for_presses(const DistressShared& shared, std::uint64_t count) {
  quorv::testing::wait_until(
      "the listener's presses", [&] { return shared.presses.load() >= count; }, std::chrono::milliseconds(10));
  return shared.presses.load() == count;
}

// One listener for the whole program: it never ends, and a second one would
// find the default shortcut taken.
class DistressListenerThread : public ::testing::Test {
 protected:
  // Never deleted, as the thread runs until the process ends.
  static void SetUpTestSuite() { listener_ = new DistressListener(start_distress_listener()); }
  static inline DistressListener* listener_ = nullptr;
};

// Expects the default shortcut, so it has to run before the tests that change it on the shared
// listener.
TEST_F(DistressListenerThread, StartsWithTheDefaultShortcutAndCountsItsHotkeyMessages) {
  ASSERT_TRUE(listener_->present);
  EXPECT_EQ(listener_->status, std::nullopt);
  EXPECT_EQ(listener_->current, kDefaultDistressCombination);
  EXPECT_FALSE(HeldHotkey(1, kDefaultDistressCombination).held());

  const std::uint64_t before = listener_->shared->presses.load();
  // Posted WM_HOTKEY messages stand in for key presses. The one with a foreign id lies between the
  // two good ones, so it has been handled by the time the second is counted.
  ASSERT_TRUE(PostThreadMessageW(listener_->thread_id, WM_HOTKEY, kDistressHotkeyId, 0));
  ASSERT_TRUE(PostThreadMessageW(listener_->thread_id, WM_HOTKEY, kDistressHotkeyId + 1, 0));
  ASSERT_TRUE(PostThreadMessageW(listener_->thread_id, WM_HOTKEY, kDistressHotkeyId, 0));
  EXPECT_TRUE(wait_for_presses(*listener_->shared, before + 2)) << listener_->shared->presses.load();
}

TEST_F(DistressListenerThread, ANewShortcutReplacesTheOldOne) {
  const DistressCombination ctrl_alt_z{3, 0x5A};
  ASSERT_EQ(request_distress_combo(*listener_, ctrl_alt_z), (std::expected<void, std::string>{}));
  EXPECT_EQ(listener_->current, ctrl_alt_z);
  EXPECT_EQ(listener_->status, std::nullopt);
  // The old shortcut is free again, and the next line finds the new one taken.
  EXPECT_TRUE(HeldHotkey(1, kDefaultDistressCombination).held());
  EXPECT_FALSE(HeldHotkey(2, ctrl_alt_z).held());
}

TEST_F(DistressListenerThread, AShortcutHeldElsewhereIsRefusedAndThePreviousOneStays) {
  const DistressCombination before = listener_->current;
  const DistressCombination ctrl_shift_q{6, 0x51};
  // Held by the test thread until the end of the test, so the listener's attempt meets a taken
  // shortcut.
  HeldHotkey elsewhere(3, ctrl_shift_q);
  ASSERT_TRUE(elsewhere.held());

  const auto refused = request_distress_combo(*listener_, ctrl_shift_q);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("raccourci refuse par le systeme (")) << refused.error();
  // The inner parenthesis closes the code from hresult_text, the outer one the prefix.
  EXPECT_NE(refused.error().find("(0x80070581))"), std::string::npos) << refused.error();
  EXPECT_EQ(listener_->current, before);
  // The listener registers the previous shortcut again before it answers, so this probe needs no
  // wait.
  EXPECT_FALSE(HeldHotkey(4, before).held());
}

TEST(DistressRequest, WithoutAListenerTheShortcutIsTakenAndTheStatusKept) {
  DistressListener absent;
  absent.status = "le fil d'ecoute n'a pas pu demarrer";
  // 5 is Alt and Shift, 0x70 is F1. With no thread to ask, the request succeeds at once and leaves
  // the start failure in `status`.
  ASSERT_TRUE(request_distress_combo(absent, {5, 0x70}).has_value());
  EXPECT_EQ(absent.current, (DistressCombination{5, 0x70}));
  EXPECT_EQ(absent.status, "le fil d'ecoute n'a pas pu demarrer");
}

TEST(DistressRequest, AListenerThatDoesNotAnswerOrCannotBeReachedChangesNothing) {
  MSG msg;
  // Gives this thread a message queue; without one the post would fail and the test would see
  // "injoignable" instead of silence.
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  DistressListener silent;
  silent.present = true;
  silent.thread_id = GetCurrentThreadId();  // this thread reads no messages while it waits
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(request_distress_combo(silent, {3, 0x41}), std::unexpected(std::string("le fil d'ecoute n'a pas repondu")));
  // The request must have waited its full delay before giving up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kDistressReplyWait);
  EXPECT_EQ(silent.current, kDefaultDistressCombination);
  // Removes the change message that the request left in this thread's queue.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }

  DistressListener gone;
  gone.present = true;
  std::thread ended([&] { gone.thread_id = GetCurrentThreadId(); });
  // Once joined, the thread no longer takes messages, so posting to its id fails at once instead
  // of timing out.
  ended.join();
  const auto unreachable = request_distress_combo(gone, {3, 0x41});
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_TRUE(unreachable.error().starts_with("le fil d'ecoute est injoignable (")) << unreachable.error();
  EXPECT_EQ(gone.current, kDefaultDistressCombination);
}

}  // namespace
}  // namespace quorv::app
