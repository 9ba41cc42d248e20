#pragma once
// The nodes the substrate builds once before its first tick: the three organ
// assemblies, the five hypotheses with their doubts, the network-cut evidence
// and gate, the stop request and gate, and the LSA posture.
#include <cstdint>
#include <optional>
#include <string_view>

#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// One organ node with two inputs and two outputs; a refused companion takes
// the organ node's index. None when the organ node itself is refused.
std::optional<std::uint32_t> mesh_add_organe(Mesh& mesh, PacedOrgan& organ, std::string_view label);

// Builds every fixed assembly once (nothing when the organ nodes already exist).
// A node the energy budget refuses leaves its slot empty and skips what needs it.
void build_fixed_assemblies(SubstrateState& state, Mesh& mesh);

// Excites the cut evidence that holds; true when the gate was already open
// from earlier ticks. False without a cut assembly.
bool excite_cut_signals(const SubstrateState& state, Mesh& mesh, bool conclusion, bool two_organs, bool resonance,
                        bool at_keyboard);

}  // namespace quorv::substrate
