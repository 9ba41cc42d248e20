#pragma once
// The persistence check: new services, tasks and WMI consumers from the event
// logs, new Run and RunOnce values and new task files, each judged by four
// clues (nobody at the keyboard, the system's account, a start by itself,
// several kinds of anchor within a minute).
#include "organs/presence.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::uint64_t kRecentAnchorTicks = 3600;

// The first check only records what is there.
void persistence_check(SubstrateState& state, Mesh& mesh, const organs::PresenceRecord& presence);

}  // namespace quorv::substrate
