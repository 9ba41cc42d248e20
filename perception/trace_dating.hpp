#pragma once
// The trace's records are stamped on a clock that never steps; the process
// table dates processes on the system clock. A listed process's creation is
// placed on the trace's clock before any record of its pid is judged by it:
// at its own start record's time when one gave its creation time, else
// carried over by the offset between the clocks in force when it was made,
// and never later than the reading that first dated it.
#include <cstdint>
#include <deque>
#include <optional>

#include "organs/process_facts.hpp"
#include "organs/trace_event.hpp"
#include "substrate/state/clock_offsets.hpp"
#include "substrate/state/perception_record.hpp"

namespace quorv::substrate {

// The system clock's move against the trace's since the journal last told
// it, 100 ns; forward is positive.
struct ClockMove {
  std::int64_t system_moved = 0;
};

// Learns from the round's reading of both clocks and its start records, then
// fills `facts.created` with each listed process's creation on the trace's
// clock. The move to journal, once, when the offset moved.
std::optional<ClockMove> date_listed_processes(ClockOffsets &offsets, organs::ProcessFactsMemory &memory,
                                               RoundProcessFacts &facts, const std::deque<organs::TraceEvent> &records);

// "+2.000 s": the move in seconds, to the millisecond.
std::string clock_move_text(const ClockMove &move);

}  // namespace quorv::substrate
