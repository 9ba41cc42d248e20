#pragma once
// The two busiest programs of the round keep a program node in the mesh,
// excited by their CPU use and classed as a habit of the station when they
// are one.
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::size_t kBusiestProgramsPerRound = 2;

// A program node's excitation for its CPU use in percent.
float busy_excitation(float cpu);

void busiest_programs(SubstrateState &state, Mesh &mesh);

}  // namespace quorv::substrate
