#pragma once
#include <chrono>
#include <optional>

#include "organs/presence.hpp"
#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// A console report counts for this long after it arrived (a report stamped in
// the future counts as fresh).
inline constexpr std::chrono::seconds kPresenceReportLife{2};

// Presence from the console's latest report: unknown without one, or when it is
// too old.
organs::PresenceRecord presence_from_report(const std::optional<PresenceSeen> &report, Instant now);

// The round's presence record: from the console's reports in console presence
// mode, else read on this machine.
void user_presence(SubstrateState &state, Mesh &mesh, PassContext &pass);

}  // namespace quorv::substrate
