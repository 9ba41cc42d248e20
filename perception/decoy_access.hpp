#pragma once
// Decoy access: a program that opens credential decoys without touching any
// canary file chose what to open, the mark of credential theft; a scanner,
// an indexer or a backup opens everything.
#include <cstdint>
#include <map>

#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// One trap hit of the kernel trace (the hosts file, kind 5, goes elsewhere):
// kinds 0-3 are credential decoys, any other kind the control.
void feed_trap_touch(std::map<std::uint32_t, TrapTouch>& touches, std::uint32_t pid, std::uint8_t kind);

// Once per round after the trace intake: a record ends at its 120th round
// without a hit.
void age_trap_touches(std::map<std::uint32_t, TrapTouch>& touches);

// Reports each selective process once while its record lives.
void decoy_access_section(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts);

}  // namespace quorv::substrate
