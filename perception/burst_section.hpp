#pragma once
// The file-burst section of the round: each sweep through the user's files is
// judged once while its burst lasts; a strong one that nothing vouches for
// waits as the burst question until hyp.rancon fires. The zone section that
// follows reports a breached replaced-file zone by itself.
#include <string_view>

#include "organs/presence.hpp"
#include "perception/burst_judgement.hpp"
#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::uint64_t kShadowLossRecentTicks = 18'001;
// Sweeps whose conclusion waits for their program's signer, at most this many
// at a time; those past it are concluded at once, as unsigned programs'.
inline constexpr std::size_t kWaitingBurstsLimit = 32;

void file_burst_section(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts,
                        const organs::PresenceRecord& presence);

void replaced_zone_section(SubstrateState& state, Mesh& mesh, const organs::PresenceRecord& presence);

}  // namespace quorv::substrate
