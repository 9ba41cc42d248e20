#pragma once
// The clipboard watch: a clipboard change is reported to the guard only when
// nobody is at the keyboard or the owner changed right after another write;
// a write by a background program alone is ordinary.
#include <cstdint>
#include <optional>

#include "app/quorv-app/link/desktop_facts.hpp"
#include "canal/request.hpp"

namespace quorv::app {

// At or above this idle time a change counts as made with nobody at the keyboard.
inline constexpr std::uint64_t kClipIdleMs = 120000;
// A new owner within this many ticks of the previous change is suspicious.
inline constexpr std::uint32_t kClipOwnerTicks = 12;

class ClipWatch {
 public:
  // Copied from each applied snapshot; withdrawn until the first one.
  void set_withdrawn(bool withdrawn) { withdrawn_ = withdrawn; }

  // One run per tick, after the tick's presence and with its facts. The
  // report to send, if any; the change counts as seen whether or not the
  // report then reaches the guard.
  std::optional<canal::requests::Clip> step(DesktopFacts& desktop, std::optional<std::uint64_t> idle_ms,
                                            std::optional<std::uint32_t> foreground);

 private:
  bool withdrawn_ = true;
  std::optional<std::uint32_t> previous_sequence_;  // none: not read at the previous run
  std::optional<std::uint32_t> ticks_since_change_;
  std::optional<std::uint32_t> previous_owner_;
};

}  // namespace quorv::app
