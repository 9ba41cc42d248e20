#pragma once
#include <cstdint>

#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::size_t kSuspectsPerRound = 3;

// The programs the kernel trace saw start, judged; the records of ended
// processes pruned; the round's first three suspects made clue events.
void started_programs(SubstrateState &state, Mesh &mesh, PassContext &pass);

// A Microsoft signature excuses a suspect only when no command-line or parent
// clue stands against it: the system's own tools are what these clues are
// about.
bool signature_excuses(const organs::ProcessClueResult &clues);

}  // namespace quorv::substrate
