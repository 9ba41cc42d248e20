#pragma once
// What the journal told of the system clock's moves against the trace's, and
// the moves that wait to be told in a summary.
#include <cstdint>
#include <deque>
#include <optional>

namespace quorv::substrate {

struct ClockMovesTold {
  std::deque<std::uint64_t> steps_told;       // trace times of the steps told alone within the last hour
  std::optional<std::uint64_t> last_summary;  // trace time of the last entry of the moves not told alone
  std::uint64_t waiting = 0;                  // moves not told yet
  std::int64_t waiting_net = 0;               // their net move, 100 ns; forward is positive
};

}  // namespace quorv::substrate
