#pragma once
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// The perception pass: takes the waiting trace records and runs the sections
// of the frame once. Called by the round at each processus pulse, never elsewhere.
void perception_pass(SubstrateState& state, Mesh& mesh);

}  // namespace quorv::substrate
