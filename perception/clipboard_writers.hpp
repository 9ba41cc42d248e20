#pragma once
// Clipboard writers: the console watches the clipboard in the user's session
// and reports suspicious writes; each becomes a clue of credential theft and
// exfiltration. A dedicated clipboard guard program, while it runs, is left
// the clipboard: the findings are dropped.
#include <cstdint>
#include <span>

#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// The clue codes' weights, summed and capped at 1; a code above 2 weighs nothing.
float clip_weight(std::span<const std::uint8_t> codes);

// Takes the pending findings whole, every round.
void clipboard_writers(SubstrateState &state, Mesh &mesh, const RoundProcessFacts &facts);

}  // namespace quorv::substrate
