#pragma once
// Peripheral arrivals: keyboards and USB storage that appear between two
// checks, judged by three clues (nobody at the keyboard, one more keyboard on
// a machine that had some, a model the station never saw).
#include "organs/presence.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// The first check only records the devices present.
void peripheral_arrivals(SubstrateState& state, Mesh& mesh, const organs::PresenceRecord& presence);

}  // namespace quorv::substrate
