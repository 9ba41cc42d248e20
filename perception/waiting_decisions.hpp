#pragma once
// A decision that waits for a program's signer follows its process, not its
// pid: once the process ended, or its pid names another process, the decision
// is still judged by the program's name but lands on no process: no suspect
// tag, no question about the pid, nothing a distress press freezes.
#include "substrate/state/perception_record.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// Marks the waiting decisions whose process is not among the round's
// processes, or whose pid the round found given again; a decision marked
// stays so when its pid later names a process again.
void end_waiting_decisions(StateTables &tables, const RoundProcessFacts &facts);

}  // namespace quorv::substrate
