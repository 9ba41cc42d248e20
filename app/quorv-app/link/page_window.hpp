#pragma once
// The console's page window as the link thread sees it. The console shell
// implements it; the link thread never waits on the shell's event loop, so a
// long command or an elevation prompt there cannot hold up presence,
// snapshots or distress presses.
#include <cstdint>
#include <optional>

namespace quorv::app {

enum class WindowRaise : std::uint8_t {
  // The guard wants the user's attention: show, unminimize, keep on top, focus.
  Attention,
  // The guard no longer does: drop the keep-on-top only.
  AttentionOver,
  // Questions wait for the user: show, unminimize, focus.
  Questions,
};

class PageWindow {
 public:
  virtual ~PageWindow() = default;
  // Whether the window shows now, read directly, not through the event loop;
  // false while it is closed; none when that cannot be told.
  virtual std::optional<bool> visible() = 0;
  // Hands the raise to the event loop as one message and returns at once. A
  // raise that shows the window opens it again when it was closed.
  virtual void post_raise(WindowRaise raise) = 0;
};

}  // namespace quorv::app
