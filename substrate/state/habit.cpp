/*
 * Tells habits from other programs by three tests in turn: not a newcomer, sighted often enough,
 * and not named among the suspicions.
 */
#include "substrate/state/habit.hpp"

#include <algorithm>

#include "organs/known_programs.hpp"

namespace quorv::substrate {

bool is_habit(const SubstrateState& state, std::string_view program) {
  if (state.tables.nouveaux_venus.contains(std::string(program))) return false;
  const std::uint32_t sightings =
      state.vault ? organs::program_familiarity(&state.vault->baseline.programs, state.vault->install_key,
                                                state.familiarite, program)
                  : organs::program_familiarity(nullptr, {}, state.familiarite, program);
  // The limit itself is refused: 11 sightings are not a habit, 12 are.
  if (sightings <= kHabitSightings) return false;
  return std::ranges::none_of(state.tables.soupcons, [&](const auto& entry) { return entry.second.name == program; });
}

}  // namespace quorv::substrate
