/*
 * Restarts the countdown when a round holds a distress event, otherwise lowers it by one, stopping
 * at zero.
 */
#include "substrate/state/distress_surface.hpp"

namespace quorv::substrate {

void DistressSurface::note_tick(const std::vector<canal::InboxEvent>& round_events) {
  for (const canal::InboxEvent& event : round_events) {
    if (event.owner == "detresse") {
      countdown_ = kSurfaceTicks;
      return;
    }
  }
  if (countdown_ > 0) --countdown_;
}

}  // namespace quorv::substrate
