/*
 * Lets a test play the desktop by setting public fields that the queries return unchanged; left
 * alone, it reports an unknown idle time, no foreground, no windows, no owner and sequence 0.
 */
#pragma once
// Desktop facts set by a test.
#include "app/quorv-app/link/desktop_facts.hpp"

namespace quorv::app {

struct FakeDesktop final : DesktopFacts {
  std::optional<std::uint64_t> idle;
  std::optional<std::uint32_t> foreground;
  std::vector<std::uint32_t> windows;
  std::uint32_t sequence = 0;
  std::optional<std::uint32_t> owner;

  std::optional<std::uint64_t> idle_ms() override { return idle; }
  std::optional<std::uint32_t> foreground_pid() override { return foreground; }
  std::vector<std::uint32_t> visible_window_pids() override { return windows; }
  std::uint32_t clipboard_sequence() override { return sequence; }
  std::optional<std::uint32_t> clipboard_owner_pid() override { return owner; }
};

}  // namespace quorv::app
