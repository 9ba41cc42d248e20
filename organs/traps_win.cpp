/*
 * Plants and switches trap files in the console user's profile, falling back to the `USERPROFILE`
 * folder when no console user is cached, and holds a `ConsoleUserRights` while it does so.
 */
#include "organs/console_user.hpp"
#include "organs/console_user_rights.hpp"
#include "organs/traps.hpp"

namespace quorv::organs {

std::optional<std::filesystem::path> trap_profile_folder() {
  if (const auto user = console_user_cached()) return user->profile;
  return environment_folder(L"USERPROFILE");
}

std::vector<Canari> plant_canaris(const state::InstallKey& install_key, std::vector<std::filesystem::path>* linked) {
  const auto profile = trap_profile_folder();
  if (!profile) return {};
  ConsoleUserRights rights;
  return plant_canaris_in(*profile, install_key, linked);
}

void set_pieges_actifs(TrapSet& traps, state::Baseline* settings, bool on) {
  const auto profile = trap_profile_folder();
  {
    // The inner scope destroys `rights` before `write_pieges_list` runs, so the list is written
    // outside it.
    ConsoleUserRights rights;
    switch_traps(traps, on, profile, settings);
  }
  write_pieges_list(trap_paths(traps.canaries.canaries, traps.decoys));
}

}  // namespace quorv::organs
