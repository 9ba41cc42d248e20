/*
 * Turns what was found when the vault was opened into one status, and a status into its catalogue
 * key. Content that is missing, unreadable or modified settles the status at once; an opened vault
 * is then compared with the witness, identity first and generation second.
 */
#include "state/vault_status.hpp"

namespace quorv::state {

std::string_view vault_status_key(VaultStatus status) {
  switch (status) {
    case VaultStatus::intact:
      return "vault.intact";
    case VaultStatus::first:
      return "vault.first";
    case VaultStatus::erased:
      return "event.vault_erased";
    case VaultStatus::modified:
      return "event.vault_modified";
    case VaultStatus::unreadable:
      return "event.vault_unreadable";
    case VaultStatus::rolled_back:
      return "event.vault_rolled_back";
    case VaultStatus::replaced:
      return "event.vault_replaced";
  }
  return "vault.intact";
}

VaultStatus judge_opening(const OpeningFacts& facts) {
  switch (facts.content) {
    case VaultContent::missing:
      return facts.witness || facts.journal_evidence ? VaultStatus::erased : VaultStatus::first;
    case VaultContent::unreadable:
      return VaultStatus::unreadable;
    case VaultContent::modified:
      return VaultStatus::modified;
    case VaultContent::opened:
      break;
  }
  if (!facts.witness) return VaultStatus::intact;
  // Identity comes before generation: against witness a at 5, an opened b at 4 is replaced, not
  // rolled back.
  if (!facts.identite.empty() && facts.identite != facts.witness->identite) return VaultStatus::replaced;
  return facts.generation < facts.witness->generation ? VaultStatus::rolled_back : VaultStatus::intact;
}

}  // namespace quorv::state
