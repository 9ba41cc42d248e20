#pragma once
// Processes ending in a burst: five or more gone within one round while none
// appeared.
#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::uint64_t kExitBurstDisappearances = 5;

// No memory: every round that meets the condition reports again.
void exit_burst(SubstrateState &state, const Mesh &mesh, const RoundProcessFacts &facts);

}  // namespace quorv::substrate
