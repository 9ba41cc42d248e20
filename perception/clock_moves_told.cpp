/*
 * Sorts clock moves into steps told at once and a running sum, and words both as journal events.
 * One call can return a step followed by a summary of earlier moves. The step times, the sum and
 * the last summary's time persist in ClockMovesTold between calls.
 */
#include "perception/clock_moves_told.hpp"

#include <string>

#include "perception/perception_frame.hpp"

namespace quorv::substrate {

// `now` should not go backwards, as old steps are dropped from the front only.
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
      // Opposite moves cancel in the net but not in the count: +30 ms then -30 ms waits as 2
      // moves, net 0.
      told.waiting_net += move->system_moved;
    }
  }
  // A move after a quiet spell is told at once; those that follow within ten
  // minutes wait for the next summary.
  if (told.last_summary && now < *told.last_summary + kClockSummaryPeriod) return entries;
  if (const auto waiting = waiting_clock_moves(told)) {
    entries.push_back(*waiting);
    // Set only when something was told, so an empty wait does not delay the next move.
    told.last_summary = now;
  }
  return entries;
}

std::optional<ClockEntry> waiting_clock_moves(ClockMovesTold &told) {
  if (told.waiting == 0) return std::nullopt;
  const ClockEntry entry{told.waiting, told.waiting_net};
  told.waiting = 0;
  told.waiting_net = 0;
  return entry;
}

canal::InboxEvent clock_event(const ClockEntry &entry, std::uint64_t tick) {
  const std::string net = clock_move_text({entry.net});
  // A summary of a single move also reads as a lone one.
  if (entry.moves == 1)
    return round_event({}, "horloge du systeme deplacee de " + net + " face a celle du tracage", net, "processus",
                       "event.clock_moved", tick, 0.2f, canal::kNotice);
  const std::string count = std::to_string(entry.moves);
  return round_event({observed_step(net, std::nullopt, "processus", "trace.clock_net_move", tick)},
                     "horloge du systeme deplacee " + count + " fois face a celle du tracage, de " + net + " en tout",
                     count, "processus", "event.clock_moves_summed", tick, 0.2f, canal::kNotice);
}

}  // namespace quorv::substrate
