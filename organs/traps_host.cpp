#include "organs/traps.hpp"

namespace quorv::organs {

// The host build has no console user and no user folders to protect: it
// never plants outside the folders its tests name.
std::optional<std::filesystem::path> trap_profile_folder() { return std::nullopt; }

std::vector<Canari> plant_canaris(const state::InstallKey&) { return {}; }

void set_pieges_actifs(TrapSet& traps, state::Baseline* settings, bool on) {
  switch_traps(traps, on, trap_profile_folder(), settings);
  write_pieges_list(trap_paths(traps.canaries.canaries, traps.decoys));
}

}  // namespace quorv::organs
