#pragma once
// How the system clock's moves are journalled. Whatever the clock does, its
// moves take a bounded share of the journal: a step of a second or more is
// told alone as soon as it is seen, up to kStepsToldAlonePerHour an hour;
// every other move (jitter, drift, the steps past that bound) waits and is
// summed, with its count and net move, into one entry at most every ten
// minutes. At most kClockEntriesPerHour entries an hour, and every move is
// either told alone or counted in a summary.
#include <cstdint>
#include <optional>
#include <vector>

#include "canal/inbox_event.hpp"
#include "perception/trace_dating.hpp"
#include "substrate/state/clock_moves_told.hpp"

namespace quorv::substrate {

inline constexpr std::int64_t kClockStep = 10'000'000;               // 1 s: a move at least this big is a step
inline constexpr std::uint64_t kClockSummaryPeriod = 6'000'000'000;  // 10 min between two summaries
inline constexpr std::uint64_t kClockHour = 36'000'000'000;
inline constexpr std::uint64_t kClockEntriesPerHour = 60;
inline constexpr std::uint64_t kStepsToldAlonePerHour = kClockEntriesPerHour - kClockHour / kClockSummaryPeriod;

// One journal entry of the clock: a move told alone (`moves` 1) or a summary
// of several, with their net move.
struct ClockEntry {
  std::uint64_t moves = 1;
  std::int64_t net = 0;  // how far the system clock moved in all, 100 ns; forward is positive
};

// The entries to journal at the trace time `now`, given the move the reading
// saw, if any: a step told alone, a summary that came due, or both.
std::vector<ClockEntry> clock_entries(ClockMovesTold &told, std::optional<ClockMove> move, std::uint64_t now);

// The moves that wait, as one entry, when the loop ends before their summary
// came due.
std::optional<ClockEntry> waiting_clock_moves(ClockMovesTold &told);

// The journal's event of an entry, at the loop's tick.
canal::InboxEvent clock_event(const ClockEntry &entry, std::uint64_t tick);

}  // namespace quorv::substrate
