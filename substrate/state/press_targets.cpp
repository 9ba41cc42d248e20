/*
 * Gathers by pid the processes a press acts on, reading the state without changing it. Suspects go
 * in first, then the three waiting lists and the pending burst questions, each passed through the
 * same running check. Since try_emplace keeps an existing entry, a pid found in several lists
 * keeps the name from the earliest.
 */
#include "substrate/state/press_targets.hpp"

namespace quorv::substrate {

std::map<std::uint32_t, std::string> press_targets(const SubstrateState& state) {
  const StateTables& t = state.tables;
  std::map<std::uint32_t, std::string> targets;
  for (const auto& [pid, suspect] : t.soupcons) targets.try_emplace(pid, suspect.name);
  // Those whose process ended have nothing left to freeze, and their pid may
  // name another process.
  const auto add_running = [&](std::uint32_t pid, const std::string& name, bool process_ended) {
    if (!process_ended && t.pids_connus.contains(pid)) targets.try_emplace(pid, name);
  };
  for (const WaitingSuspect& waiting : t.soupcons_en_attente)
    add_running(waiting.suspect.pid, waiting.suspect.name, waiting.process_ended);
  for (const WaitingFlow& waiting : t.flux_en_attente)
    add_running(waiting.connection.pid, waiting.name, waiting.process_ended);
  for (const WaitingBurst& waiting : t.rafales_en_attente)
    add_running(waiting.pid, waiting.program, waiting.process_ended);
  for (const BurstQuestion& question : state.round.pending_bursts)
    add_running(question.pid, question.name, question.process_ended);
  return targets;
}

}  // namespace quorv::substrate
