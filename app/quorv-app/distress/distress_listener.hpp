#pragma once
// The distress shortcut's listener: the thread "quorv-detresse" holds the
// system-wide hotkey, counts its presses and changes the combination when the
// link thread asks. The link thread keeps a DistressListener record of it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/quorv-app/distress/distress_combination.hpp"
#include "canal/slot.hpp"

namespace quorv::app {

inline constexpr std::uint32_t kDistressHotkeyId = 2805;
// A thread message: wParam the modifiers, lParam the key code.
inline constexpr std::uint32_t kDistressChangeMessage = 0x8000 + kDistressHotkeyId;
inline constexpr std::chrono::milliseconds kDistressReplyWait{1000};
inline constexpr std::chrono::milliseconds kDistressReplyPoll{2};

// The listener's answer to the last change it was asked for.
struct DistressReply {
  enum class Kind : std::uint8_t { Pending, Ok, Refused };
  Kind kind = Kind::Pending;
  std::string text;  // Refused: why
};

// Shared by the link thread and the listener for the life of the process.
struct DistressShared {
  canal::Slot<DistressReply> reply;
  // Presses since start; written by the listener only, never decreases.
  std::atomic<std::uint64_t> presses{0};
};

struct DistressListener {
  // None while the current combination is registered as far as the console knows.
  std::optional<std::string> status;
  bool present = false;  // a listener thread runs
  std::uint32_t thread_id = 0;
  std::shared_ptr<DistressShared> shared = std::make_shared<DistressShared>();
  std::uint64_t reported_presses = 0;  // already told to the guard
  DistressCombination current = kDefaultDistressCombination;
};

// Starts "quorv-detresse" with the default combination and waits, without a
// time limit, for its start report.
DistressListener start_distress_listener();

// Asks the listener for a new (already checked) combination and waits for its
// answer at most kDistressReplyWait. On success the combination becomes the
// current one and the status is cleared; on failure both stay as they were.
// Without a listener the combination is simply taken as current.
std::expected<void, std::string> request_distress_combo(DistressListener& listener, DistressCombination combination);

}  // namespace quorv::app
