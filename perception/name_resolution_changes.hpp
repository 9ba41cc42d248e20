#pragma once
// Name-resolution changes: the hosts file's meaningful content, and DNS
// servers that were not configured before. A newcomer among the programs that
// touched the hosts file makes a change suspect. The first check only records.
// A hosts file that stays unreadable is said once, at the third check in a row.
#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

void name_resolution_changes(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts);

}  // namespace quorv::substrate
