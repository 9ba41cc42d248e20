#pragma once
// Outgoing flows: the connections the kernel trace saw this round, reduced to
// the program, the port and the destination's /24 network. A network never
// seen, an unusual port or a newcomer program leaves a flow node that supports
// exfiltration; a newcomer reaching a network never seen is reported.
#include <cstdint>
#include <vector>

#include "organs/trace_event.hpp"
#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// One judgement per process and /24 network within this window, whatever the port.
inline constexpr std::uint64_t kFlowRepeatTicks = 1800;

// A newcomer's connections wait for its file's reading, at most this many at
// a time; those past it are judged at once.
inline constexpr std::size_t kWaitingFlowsLimit = 64;

bool is_common_port(std::uint16_t port);

// Ages the repeat table, then judges the connections in order.
void outgoing_flows(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts,
                    const std::vector<organs::Connection>& connections);

}  // namespace quorv::substrate
