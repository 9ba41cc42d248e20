#pragma once
// The events that record how this run started, journalled once before the first tick.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "canal/substrate_start.hpp"
#include "reactions/frozen_programs.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/journal_state.hpp"
#include "substrate/state/platform.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

struct StartFacts {
  std::optional<std::uint64_t> isolation_removed;  // rules lifted from an earlier run's marker
  std::vector<FrozenEntry> resumed;                // programs resumed from an earlier run's marker
  canal::HeartbeatReading heartbeat;
  canal::HardeningReport hardening;
};

// The applied measures in a fixed order, joined with ", ".
std::string hardening_summary(const canal::HardeningReport& report);

// In order: journal ready or unavailable, leftover isolation lifted, holds
// released at start, distress shortcut, unrequested stop, vault touched
// outside the product (saved again at once), hardening.
void post_start_events(const StartFacts& facts, SubstrateState& state, Mesh& mesh, JournalState& journal,
                       SubstratePlatform& platform);

}  // namespace quorv::substrate
