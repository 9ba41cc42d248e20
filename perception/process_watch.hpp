#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "organs/process_clues.hpp"
#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::size_t kBusiestProcesses = 12;
inline constexpr std::uint32_t kWebViewAncestors = 4;
inline constexpr double kOwnCpuWindowSeconds = 15.0;

// Weighs one new or started process against the process clues and counts it
// by regime; an unusual one joins the round's suspects.
organs::Regime judge_process(SubstrateState &state, PassContext &pass, const std::string &name, std::uint32_t pid,
                             std::optional<std::uint32_t> parent, const organs::CommandLineFlags &flags, bool familiar);

// Drops everything kept under `pid`: it belonged to the process the pid named,
// and a new process under that pid starts with none of it, whatever the
// former one was judged.
void forget_process(SubstrateState &state, std::uint32_t pid);

// New and first-seen programs, the census, the product's own processes and
// their cost, the consents carried to programs, and the waiting decisions
// whose process ended.
void process_watch(SubstrateState &state, Mesh &mesh, PassContext &pass);

// The guard's and its console's CPU shares over a window of at least 15 s:
// none until a first sample is older than that.
void measure_own_cpu(OwnCost &own, std::map<std::uint32_t, std::uint64_t> times, Instant now, std::uint32_t guard_pid,
                     std::uint32_t processors);

}  // namespace quorv::substrate
