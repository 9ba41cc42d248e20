#include "perception/waiting_decisions.hpp"

namespace quorv::substrate {

void end_waiting_decisions(StateTables &tables, const RoundProcessFacts &facts) {
  const auto ended = [&](std::uint32_t pid) {
    return !facts.current.contains(pid) || facts.pids_given_again.contains(pid);
  };
  for (WaitingSuspect &waiting : tables.soupcons_en_attente)
    waiting.process_ended = waiting.process_ended || ended(waiting.suspect.pid);
  for (WaitingFlow &waiting : tables.flux_en_attente)
    waiting.process_ended = waiting.process_ended || ended(waiting.connection.pid);
  for (WaitingDecoyQuestion &waiting : tables.questions_leurre)
    waiting.process_ended = waiting.process_ended || (waiting.question.pid && ended(*waiting.question.pid));
  for (WaitingBurst &waiting : tables.rafales_en_attente)
    waiting.process_ended = waiting.process_ended || ended(waiting.pid);
}

}  // namespace quorv::substrate
