/*
 * Turns one round's process counts into at most one notice event, whose single trace step points
 * at the first organ node.
 */
#include "perception/exit_burst.hpp"

#include <string>

namespace quorv::substrate {

void exit_burst(SubstrateState &state, const Mesh &mesh, const RoundProcessFacts &facts) {
  // A single appearance in the round silences the report, however many processes ended.
  if (facts.disappearances < kExitBurstDisappearances || facts.appearances != 0) return;
  const std::string count = std::to_string(facts.disappearances);
  std::vector<canal::TraceStep> steps{
      observed_step(count, state.organ_nodes[0], "processus", "trace.burst_exit", mesh.tick)};
  state.round_events.push_back(round_event(std::move(steps), count + " processus termines en rafale", count,
                                           "processus", "event.burst_exit", mesh.tick, 0.4f, canal::kNotice));
}

}  // namespace quorv::substrate
