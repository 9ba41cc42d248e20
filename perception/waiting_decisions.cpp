/*
 * Brings the entries that wait across rounds, and the round's pending burst questions, up to date
 * with the processes just read. Each entry keeps two marks that move one way only: process_ended
 * can only become true and listed can only become false. A pid that comes back in a later round
 * therefore cannot revive an old entry.
 */
#include "perception/waiting_decisions.hpp"

#include <algorithm>

namespace quorv::substrate {
namespace {

bool listed_in(const std::vector<std::uint32_t> &table, std::uint32_t pid) {
  return std::ranges::find(table, pid) != table.end();
}

}  // namespace

void end_waiting_decisions(SubstrateState &state, const RoundProcessFacts &facts) {
  StateTables &tables = state.tables;
  // A pid given again is still among the current processes, so absence alone would miss that the
  // first holder ended.
  const auto ended = [&](std::uint32_t pid) {
    return !facts.current.contains(pid) || facts.pids_given_again.contains(pid);
  };
  // A pid given again had its entries forgotten; an entry met later under it
  // is the other process's.
  const auto still_listed = [&](bool listed, std::uint32_t pid, bool entry) {
    return listed && entry && !facts.pids_given_again.contains(pid);
  };
  for (WaitingSuspect &waiting : tables.soupcons_en_attente)
    waiting.process_ended = waiting.process_ended || ended(waiting.suspect.pid);
  for (WaitingFlow &waiting : tables.flux_en_attente) {
    const std::uint32_t pid = waiting.connection.pid;
    waiting.process_ended = waiting.process_ended || ended(pid);
    // Flows are looked up by their connection's key, not by pid alone, so another flow of the same
    // process does not keep this one listed.
    waiting.listed = still_listed(waiting.listed, pid, tables.flux_recents.contains(flow_key(waiting.connection)));
  }
  for (WaitingDecoyQuestion &waiting : tables.questions_leurre) {
    // The 0 is only a filler: a question without a pid never gets marked as ended here, and its
    // listed mark becomes false.
    const std::uint32_t pid = waiting.question.pid.value_or(0);
    waiting.process_ended = waiting.process_ended || (waiting.question.pid && ended(pid));
    waiting.listed = still_listed(waiting.listed, pid, waiting.question.pid && listed_in(tables.sondes_dites, pid));
  }
  for (WaitingBurst &waiting : tables.rafales_en_attente) {
    waiting.process_ended = waiting.process_ended || ended(waiting.pid);
    waiting.listed = still_listed(waiting.listed, waiting.pid, listed_in(tables.rafales_dites, waiting.pid));
  }
  for (BurstQuestion &question : state.round.pending_bursts) {
    question.process_ended = question.process_ended || ended(question.pid);
    question.listed = still_listed(question.listed, question.pid, listed_in(tables.rafales_dites, question.pid));
  }
}

}  // namespace quorv::substrate
