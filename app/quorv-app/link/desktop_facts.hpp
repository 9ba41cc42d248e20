#pragma once
// What only the user's session can tell: input, windows and the clipboard.
#include <cstdint>
#include <optional>
#include <vector>

namespace quorv::app {

class DesktopFacts {
 public:
  virtual ~DesktopFacts() = default;
  // Milliseconds since the last keyboard or mouse input; none when unknown.
  virtual std::optional<std::uint64_t> idle_ms() = 0;
  // The process of the foreground window; none without one or without an id.
  virtual std::optional<std::uint32_t> foreground_pid() = 0;
  // The processes owning a visible top-level window, as found (repeats included).
  virtual std::vector<std::uint32_t> visible_window_pids() = 0;
  virtual std::uint32_t clipboard_sequence() = 0;
  // The process owning the clipboard; none without an owner window or id.
  virtual std::optional<std::uint32_t> clipboard_owner_pid() = 0;
};

}  // namespace quorv::app
