#pragma once
// Firewall changes: who added, changed or deleted a rule, whether it opens the
// machine inbound, whether the user was away, and whether it undoes one of the
// guard's own isolation rules. The first check only records where the log stands.
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// The guard's own rule: one of the isolation base names, or a name it made or
// found in its marker during this run. A rule someone else names "Quorvane..."
// is not.
bool is_own_firewall_rule(const IsolationState& isolation, std::string_view rule_name);

// A change that a Microsoft signer may excuse waits for a reading of its
// author's file made since it was seen, at most this many changes at a time;
// those past it are judged at once, as unsigned programs' when their file
// was not read.
inline constexpr std::size_t kWaitingFirewallChangesLimit = 64;

void firewall_changes(SubstrateState& state, Mesh& mesh);

}  // namespace quorv::substrate
