/*
 * Takes one reading of the desktop and puts its window list in order.
 */
#include "app/quorv-app/link/presence.hpp"

#include <algorithm>

namespace quorv::app {

canal::requests::Presence read_presence(DesktopFacts& desktop) {
  canal::requests::Presence presence{desktop.idle_ms(), desktop.foreground_pid(), desktop.visible_window_pids()};
  // Sorting comes first because unique drops only neighbouring repeats: 7, 4, 7 becomes 4, 7.
  std::ranges::sort(presence.windows);
  const auto repeats = std::ranges::unique(presence.windows);
  presence.windows.erase(repeats.begin(), repeats.end());
  return presence;
}

}  // namespace quorv::app
