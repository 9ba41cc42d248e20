#pragma once
// Module hooks: a library from a drop-zone folder, not Microsoft's, loaded
// within half a minute by three or more distinct programs is code injected
// into many processes. The same module loads give each process its module
// flags, which the process watch turns into clues.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "organs/trace_event.hpp"
#include "perception/perception_frame.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

inline constexpr std::uint64_t kHookWindowTicks = 1800;
inline constexpr std::size_t kHookLoaders = 3;
inline constexpr std::size_t kDropZoneModulesLimit = 512;
inline constexpr std::size_t kHeldModuleLoadsLimit = 512;

struct HookCandidate {
  std::string path;  // lower case
  std::string first_loader;
  std::uint32_t first_pid = 0;
  std::uint64_t loaders = 0;  // distinct program names
  friend bool operator==(const HookCandidate &, const HookCandidate &) = default;
};

// One module load of the kernel trace, in arrival order. A drop-zone module
// counts as a drop-zone load unless its file was found Microsoft's: by a
// reading of this round, or by an older one that a reading since the load
// confirms (the load is held till then; the file may have been replaced
// since). Held loads beyond 512 count at once. A module not read this round is
// asked for.
void feed_module_load(SubstrateState &state, const RoundProcessFacts &facts, const organs::ModuleLoad &load,
                      std::uint64_t now);

// Once per round after the intake: loads 1800 ticks old leave, and a module
// left without loads with them.
void age_module_loads(std::map<std::string, HookedModule> &hooks, std::uint64_t now);

// The held loads that a reading since settled, the round's module loads in
// arrival order, then the ageing.
void take_module_loads(SubstrateState &state, const RoundProcessFacts &facts,
                       const std::vector<organs::ModuleLoad> &loads, std::uint64_t now);

// The modules loaded by three distinct programs, in path order, but those
// still `awaiting` a judgement; they move to the reported set and are never
// recorded again.
std::vector<HookCandidate> hook_candidates(std::map<std::string, HookedModule> &hooks, std::set<std::string> &reported,
                                           const std::function<bool(const std::string &)> &awaiting = {});

// Reports each candidate that its latest publisher reading does not prove
// Microsoft's; a module never read waits for its first reading, asked for
// again each round.
void module_hooks(SubstrateState &state, Mesh &mesh);

}  // namespace quorv::substrate
