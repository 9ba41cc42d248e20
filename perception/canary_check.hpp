#pragma once
// The canary check of the perception pass: every canary found changed or
// gone becomes a protected clue on hyp.rancon and a suspect event, with a
// question when the kernel trace saw exactly one process touch a canary; and
// every 241 rounds two quiet status events. A trap name found linked when the
// traps were planted is journalled at the next round.
#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

void canary_section(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts, bool status_due);

}  // namespace quorv::substrate
