#pragma once
// Hidden interpreters: script interpreters running without a visible window,
// judged while the console's window report is fresh (the guard cannot tell a
// hidden window from a visible one without it).
#include <chrono>
#include <optional>

#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr auto kWindowReportLife = std::chrono::seconds(3);

// A report at most 3 s old; a clock that reads earlier than the report counts as fresh.
bool window_report_fresh(const std::optional<WindowsSeen>& windows, Instant now);

void hidden_interpreter_section(SubstrateState& state, Mesh& mesh, const PerceptionFrame& frame);

}  // namespace quorv::substrate
