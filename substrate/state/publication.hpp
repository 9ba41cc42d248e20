#pragma once
// What the loop hands over when it publishes the state snapshot.
#include <cstdint>

#include "canal/shared_state.hpp"
#include "canal/substrate_start.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/journal_state.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr float kTargetHz = 60.0f;

struct Publication {
  canal::SharedState& shared;
  const Mesh& mesh;
  const SubstrateState& state;
  const JournalState& journal;
  float measured_hz = 0.0f;
  std::uint64_t skipped_ticks = 0;
  Instant run_start;
  // How the previous run ended, as start-up read the heartbeat marker.
  canal::HeartbeatReading last_stop{canal::HeartbeatReading::Absent, 0};
  bool surface = false;  // a distress reaction within the last 1,800 ticks
};

}  // namespace quorv::substrate
