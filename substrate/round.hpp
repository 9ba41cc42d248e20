#pragma once
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// One round of the organs, called once per tick right after the mesh cycle
// with the seconds since the previous tick. It appends its events to
// `state.round_events`, which the loop journals and then clears.
void run_round(SubstrateState& state, Mesh& mesh, float elapsed_s);

}  // namespace quorv::substrate
