/*
 * Puts the creation times of listed processes on the trace's clock. Start records and the round's
 * paired reading of both clocks first teach the offsets; only then is each process dated, from its
 * own start record if one matches, else through an offset. Dates are kept in the process memory
 * across rounds, and old offsets are dropped last.
 */
#include "perception/trace_dating.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <variant>

#include "perception/clock_offsets.hpp"

namespace quorv::substrate {

std::optional<ClockMove> date_listed_processes(ClockOffsets &offsets, organs::ProcessFactsMemory &memory,
                                               RoundProcessFacts &facts,
                                               const std::deque<organs::TraceEvent> &records) {
  // Read before this round teaches anything, so the move is measured from the offset last told. An
  // offset going from 500 to 300 gives +200, the system clock having moved forward.
  const std::int64_t told = offsets.told;
  std::uint64_t newest = 0;
  for (const organs::TraceEvent &record : records)
    if (const auto *start = std::get_if<organs::ProcessStart>(&record)) {
      const StartStamp stamp{start->created, start->time};
      learn_offset(offsets, {stamp.time, stamp.created});
      keep_start_stamp(offsets, start->pid, stamp);
      newest = std::max(newest, start->time);
    }
  if (facts.clocks) {
    learn_offset(offsets, *facts.clocks);
    newest = std::max(newest, facts.clocks->trace);
  }
  std::optional<ClockMove> move;
  if (const auto now = offset_to_tell(offsets)) move = ClockMove{told - *now};

  for (const auto &[pid, system_created] : facts.system_created) {
    const auto remembered = memory.by_pid.find(pid);
    // A remembered entry with another creation time belongs to an earlier holder of the pid, so it
    // must not be dated here.
    if (remembered == memory.by_pid.end() || remembered->second.created != system_created) continue;
    organs::ProcessFacts &known = remembered->second.facts;
    if (!known.began_at_start) {
      if (const auto start = offsets.starts.find(pid);
          start != offsets.starts.end() && start->second.created == system_created) {
        known.began = start->second.time;
        // Makes the date final. One derived from an offset stays open, so a start record arriving
        // later can still replace it.
        known.began_at_start = true;
      } else if (known.began == 0) {
        // It was made before this reading listed it, whatever offset fits.
        const std::optional<std::uint64_t> now =
            facts.clocks ? std::optional<std::uint64_t>(facts.clocks->trace) : std::nullopt;
        known.began = std::min(on_trace_clock(offsets, system_created, now), now.value_or(UINT64_MAX));
      }
    }
    facts.created.insert_or_assign(facts.created.end(), pid, known.began);
  }
  // Zero means no clock reading and no start record came, so there is no time to measure age
  // against.
  if (newest != 0) forget_old_offsets(offsets, newest);
  return move;
}

std::string clock_move_text(const ClockMove &move) {
  const std::int64_t ms = move.system_moved / 10'000;
  // Adding one before negating keeps the lowest int64 from overflowing. For example, a move of
  // -15,000,000 gives ms -1500, size 1500 and the text "-1.500 s".
  const std::uint64_t size = ms < 0 ? static_cast<std::uint64_t>(-(ms + 1)) + 1 : static_cast<std::uint64_t>(ms);
  char text[48];
  std::snprintf(text, sizeof text, "%c%" PRIu64 ".%03" PRIu64 " s", ms < 0 ? '-' : '+', size / 1000, size % 1000);
  return text;
}

}  // namespace quorv::substrate
