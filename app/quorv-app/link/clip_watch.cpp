/*
 * Compares each tick's clipboard sequence number with the previous one and gathers clues about a
 * change. A report comes back only when one of the two telling clues is present. Sequence, owner
 * and tick count carry over between runs, so withdrawing clears all three.
 */
#include "app/quorv-app/link/clip_watch.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace quorv::app {
namespace {

enum ClipClue : std::uint8_t { kNobodyAtKeyboard = 0, kOwnerInBackground = 1, kOwnerChangedQuickly = 2 };

}  // namespace

std::optional<canal::requests::Clip> ClipWatch::step(DesktopFacts& desktop, std::optional<std::uint64_t> idle_ms,
                                                     std::optional<std::uint32_t> foreground) {
  if (ticks_since_change_ && *ticks_since_change_ < std::numeric_limits<std::uint32_t>::max()) ++*ticks_since_change_;
  if (withdrawn_) {
    previous_owner_.reset();
    ticks_since_change_.reset();
    previous_sequence_.reset();
    return std::nullopt;
  }

  const std::uint32_t sequence = desktop.clipboard_sequence();
  const std::optional<std::uint32_t> previous = std::exchange(previous_sequence_, sequence);
  if (!previous || *previous == sequence) return std::nullopt;

  canal::requests::Clip clip;
  // The unsigned difference survives a wrap of the counter: from 0xFFFFFFFF to 1 it gives 2.
  clip.writes = sequence - *previous;
  clip.owner = desktop.clipboard_owner_pid();
  if (!idle_ms || *idle_ms >= kClipIdleMs) clip.clues.push_back(kNobodyAtKeyboard);
  if (clip.owner && foreground && *clip.owner != *foreground) clip.clues.push_back(kOwnerInBackground);
  if (clip.owner && previous_owner_ && *clip.owner != *previous_owner_ && ticks_since_change_ &&
      *ticks_since_change_ <= kClipOwnerTicks)
    clip.clues.push_back(kOwnerChangedQuickly);
  // A change without an owner keeps the earlier owner for later comparison, yet still restarts the
  // tick count.
  if (clip.owner) previous_owner_ = clip.owner;
  ticks_since_change_ = 0;

  const bool worth_reporting = std::ranges::any_of(
      clip.clues, [](std::uint8_t clue) { return clue == kNobodyAtKeyboard || clue == kOwnerChangedQuickly; });
  if (!worth_reporting) return std::nullopt;
  return clip;
}

}  // namespace quorv::app
