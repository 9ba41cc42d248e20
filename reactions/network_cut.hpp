#pragma once
// The network cut, once per tick after the round, the holds and the console's
// gestures: the evidence excites the cut assembly, the gate's opening is the
// decision, and the response mode says whether firewall rules are really
// added. A cut lifts itself 120 s after the last tick that asked for it (a
// machine-wide one at most 300 s after it began). The same step reports
// disagreements, withheld cuts and alerts no console can see, and releases
// holds nobody can answer.
#include <chrono>
#include <cstdint>

#include "substrate/mesh/mesh.hpp"
#include "substrate/state/journal_state.hpp"
#include "substrate/state/platform.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::uint32_t kCutNoticeTicks = 3600;
inline constexpr std::chrono::seconds kAlertWindow{30};
inline constexpr std::chrono::seconds kCutLength{120};
inline constexpr std::chrono::seconds kMachineCutLimit{300};
inline constexpr std::uint64_t kUnwitnessedHoldMs = 120'000;

struct CutMoment {
  Instant now;
  std::uint64_t now_ms = 0;        // system clock: the witness period and the age of holds
  std::uint64_t tick = 0;          // the mesh tick, for the events
  bool console_recent = false;     // a console contact less than 5 s old
  bool console_connected = false;  // the console's pipe connection is still open
};

void network_cut_step(SubstrateState& state, Mesh& mesh, JournalState& journal, SubstratePlatform& platform,
                      const CutMoment& moment);

// The console's network restore: every rule in force lifted at once.
void restore_network(IsolationState& isolation, JournalState& journal, SubstratePlatform& platform, std::uint64_t tick);

}  // namespace quorv::substrate
