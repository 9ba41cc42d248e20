#pragma once
// Whether a distress reaction is recent enough for the console to come to the
// front: the snapshot carries the flag, the loop keeps it.
#include <cstdint>
#include <vector>

#include "canal/inbox_event.hpp"

namespace quorv::substrate {

inline constexpr std::uint32_t kSurfaceTicks = 1800;

// The surface flag: 1,800 ticks after a tick whose round events include one
// from the distress organ ("detresse").
class DistressSurface {
 public:
  // Once per tick, before the publication test.
  void note_tick(const std::vector<canal::InboxEvent> &round_events);
  [[nodiscard]] bool surface() const { return countdown_ > 0; }

 private:
  std::uint32_t countdown_ = 0;
};

}  // namespace quorv::substrate
