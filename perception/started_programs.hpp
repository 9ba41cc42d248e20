#pragma once
#include <cstdint>

#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::size_t kSuspectsPerRound = 3;
inline constexpr std::size_t kWaitingSuspectsLimit = 32;
inline constexpr std::uint64_t kSuspectWaitRounds = 120;  // a minute of rounds

// The programs the kernel trace saw start, judged; the records of ended
// processes pruned; the round's first three suspects made clue events, but
// those a Microsoft signature may excuse: they wait for the reading of their
// file (at most 32 wait; more are judged at once).
void started_programs(SubstrateState &state, Mesh &mesh, PassContext &pass);

// Each waiting suspect whose file was read since its process was met is
// reported unless the reading found Microsoft's signer; one without a reading
// after a minute is reported.
void settle_waiting_suspects(SubstrateState &state, Mesh &mesh);

// A Microsoft signature excuses a suspect only when no command-line or parent
// clue stands against it: the system's own tools are what these clues are
// about.
bool signature_excuses(const organs::ProcessClueResult &clues);

}  // namespace quorv::substrate
