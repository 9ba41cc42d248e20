/*
 * Answers the desktop questions through Win32 calls; the foreground lookup and the window listing
 * share one record of window owners that lives between calls.
 */
#pragma once
#include "app/quorv-app/link/desktop_facts.hpp"
#include "app/quorv-app/link/window_owners.hpp"

namespace quorv::app {

class Win32DesktopFacts final : public DesktopFacts {
 public:
  std::optional<std::uint64_t> idle_ms() override;
  std::optional<std::uint32_t> foreground_pid() override;
  std::vector<std::uint32_t> visible_window_pids() override;
  std::uint32_t clipboard_sequence() override;
  std::optional<std::uint32_t> clipboard_owner_pid() override;

 private:
  WindowOwners owners_;
};

}  // namespace quorv::app
