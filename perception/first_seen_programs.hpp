#pragma once
#include <cstdint>

#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::size_t kFirstSeenPerRound = 4;
inline constexpr std::uint64_t kSpikeWindowTicks = 599;
inline constexpr std::uint64_t kHostsOpenerTicks = 1800;

// The processus organ's pulse from the round's churn, a program unit and an
// event for each program seen for the first time, then the kernel trace's
// records of the round routed to the sections that judge them.
void processus_observation(SubstrateState &state, Mesh &mesh, PassContext &pass);

// Takes the pending trace records whole and routes them, each under the key
// of the process that had its pid at its time; a hosts-file touch lists its
// process among the hosts openers.
void take_trace_records(SubstrateState &state, std::uint64_t now, TraceIntake &intake, RoundProcessFacts &facts);

}  // namespace quorv::substrate
