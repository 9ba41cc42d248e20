#pragma once
// A decision or a sweep question that waits follows its process, not its pid:
// once the process ended, or its pid names another process, it is still
// judged or asked by the program's name but lands on no process: no suspect
// tag, no question about the pid, nothing a distress press freezes.
#include "substrate/state/perception_record.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// Marks the waiting decisions and sweep questions whose process is not among
// the round's processes, or whose pid the round found given again; one marked
// stays so when its pid later names a process again. Each also learns when
// the table that lists it by its pid (the reported sweeps, the reported decoy
// touches, the recent flows) no longer holds its own entry.
void end_waiting_decisions(SubstrateState &state, const RoundProcessFacts &facts);

}  // namespace quorv::substrate
