/*
 * Counts the programs seen on this station in one of two tables: the vault's, keyed by pseudonym,
 * when the state has a vault, otherwise a table of plain names in memory. The choice is made
 * afresh on each call, so a program counted in one table is not found through the other.
 */
#include "substrate/state/familiar.hpp"

#include <limits>
#include <string>

#include "state/pseudonym.hpp"

namespace quorv::substrate {
namespace {

void count_sighting(std::map<std::string, std::uint32_t>& table, std::string key) {
  std::uint32_t& count = table[std::move(key)];
  // Stops at the maximum, because an unsigned count would wrap back to zero.
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

}  // namespace

bool is_familiar_program(const SubstrateState& state, std::string_view name) {
  if (state.vault) return state::is_known_program(state.vault->baseline.programs, state.vault->install_key, name);
  return state.familiarite.contains(std::string(name));
}

void remember_program(SubstrateState& state, std::string_view name) {
  if (state.vault) {
    count_sighting(state.vault->baseline.programs, state::program_pseudonym(state.vault->install_key, name));
    return;
  }
  count_sighting(state.familiarite, std::string(name));
}

bool familiar_or_remembered(SubstrateState& state, std::string_view name) {
  std::map<std::string, std::uint32_t>& table = state.vault ? state.vault->baseline.programs : state.familiarite;
  std::string key = state.vault ? state::program_pseudonym(state.vault->install_key, name) : std::string(name);
  // try_emplace reports true when it inserted, so the negation is true for a program already
  // present, whose count it leaves alone.
  return !table.try_emplace(std::move(key), 1).second;
}

void remember_pid_name(SubstrateState& state, std::uint32_t pid, std::string_view name) {
  state.accords.insert_or_assign(pid, std::string(name));
}

std::string_view file_activity_class_name(FileActivityClass activity) {
  switch (activity) {
    case FileActivityClass::Quiet: return "Quiet";
    case FileActivityClass::Busy: return "Busy";
    case FileActivityClass::Encrypting: return "Encrypting";
  }
  return "Quiet";
}

}  // namespace quorv::substrate
