#include "perception/clock_moves_told.hpp"

namespace quorv::substrate {

std::vector<ClockEntry> clock_entries(ClockMovesTold &told, std::optional<ClockMove> move, std::uint64_t now) {
  std::vector<ClockEntry> entries;
  while (!told.steps_told.empty() && told.steps_told.front() + kClockHour <= now) told.steps_told.pop_front();
  if (move) {
    const std::int64_t size = move->system_moved < 0 ? -move->system_moved : move->system_moved;
    if (size >= kClockStep && told.steps_told.size() < kStepsToldAlonePerHour) {
      entries.push_back({1, move->system_moved});
      told.steps_told.push_back(now);
    } else {
      ++told.waiting;
      told.waiting_net += move->system_moved;
    }
  }
  // A move after a quiet spell is told at once; those that follow within ten
  // minutes wait for the next summary.
  if (told.waiting > 0 && (!told.last_summary || *told.last_summary + kClockSummaryPeriod <= now)) {
    entries.push_back({told.waiting, told.waiting_net});
    told.waiting = 0;
    told.waiting_net = 0;
    told.last_summary = now;
  }
  return entries;
}

}  // namespace quorv::substrate
