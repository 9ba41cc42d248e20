/*
 * Turns each finished enumeration into a table sorted by handle, which the next one searches
 * instead of asking again.
 */
#include "app/quorv-app/link/window_owners.hpp"

#include <algorithm>

namespace quorv::app {

void WindowOwners::finish() {
  std::ranges::sort(found_, {}, &std::pair<Handle, Owner>::first);
  // Swapping and then clearing lets the two vectors trade buffers rather than allocate anew each
  // round.
  known_.swap(found_);
  found_.clear();
}

// The outer none means the window was not seen; an inner none is a recorded answer without an
// owner, and is reused like any other.
std::optional<WindowOwners::Owner> WindowOwners::known_owner(Handle window) const {
  const auto it = std::ranges::lower_bound(known_, window, {}, &std::pair<Handle, Owner>::first);
  if (it == known_.end() || it->first != window) return std::nullopt;
  return it->second;
}

}  // namespace quorv::app
