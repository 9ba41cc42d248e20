/*
 * Plants the canary files and later judges whether they still hold their bytes. canary_plan
 * chooses the folders, and plant_canaris_in writes what is not already intact and returns those in
 * place. check_canaris takes stamps, lets canaries_to_read pick the files, and compares those with
 * the kept content. The set's flagged list carries over between checks, so that one lasting change
 * gives one report.
 */
#include "organs/canaries.hpp"

#include <algorithm>

#include "organs/canary_watch.hpp"
#include "organs/file_safety.hpp"
#include "organs/trap_recipes.hpp"

namespace quorv::organs {
namespace fs = std::filesystem;

// Row order matters: plant_canaris_in passes each row's index to canary_name and canary_content.
std::vector<std::pair<fs::path, int>> canary_plan(const fs::path& profile) {
  std::vector<std::pair<fs::path, int>> plan;
  if (is_plain_directory(profile / "Documents")) plan.emplace_back(profile / "Documents", 2);
  if (is_plain_directory(profile / "Pictures"))
    plan.emplace_back(profile / "Pictures", 2);
  else if (is_plain_directory(profile / "Images"))
    plan.emplace_back(profile / "Images", 2);
  if (is_plain_directory(profile)) plan.emplace_back(profile, 1);
  return plan;
}

std::vector<Canari> plant_canaris_in(const fs::path& profile, const state::InstallKey& install_key,
                                     std::vector<fs::path>* linked) {
  std::vector<Canari> planted;
  const auto plan = canary_plan(profile);
  for (std::uint64_t f = 0; f < plan.size(); ++f) {
    const auto& [folder, count] = plan[f];
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(count); ++i) {
      // Looked at again before each file, since the folder may have been removed or replaced after
      // the plan was made.
      if (!is_plain_directory(folder)) continue;
      Canari canary{folder / canary_name(install_key, f, i), canary_content(install_key, f, i), 0};
      canary.size = canary.content.size();
      const bool intact = read_small_file_no_follow(canary.path, canary.size) == canary.content;
      if (!intact) {
        const Replacement replaced = replace_file_no_follow(canary.path, canary.content);
        if (replaced == Replacement::linked && linked) linked->push_back(canary.path);
        // A canary that could not be written stays out of the list, so later checks do not report
        // it as changed.
        if (replaced != Replacement::written) continue;
      }
      hide_trap_file(canary.path);
      planted.push_back(std::move(canary));
    }
  }
  return planted;
}

namespace {

// The cheap answers come first; bytes are read only when the size still matches, which catches an
// overwrite of equal length.
CanaryState canary_state(const Canari& canary, const std::optional<CanaryStamp>& stamp) {
  if (!stamp) return CanaryState::vanished;
  if (stamp->size != canary.size) return CanaryState::modified;
  const auto bytes = read_small_file_no_follow(canary.path, canary.size);
  return bytes == canary.content ? CanaryState::intact : CanaryState::modified;
}

}  // namespace

std::vector<CanaryReport> check_canaris(CanarySet& set, FolderWatch* watch) {
  // Stamps first: a write after a canary's stamp moves it for the next check.
  std::vector<std::optional<CanaryStamp>> stamps;
  for (const Canari& canary : set.canaries) stamps.push_back(canary_stamp(canary.path));
  const std::vector<bool> to_read = canaries_to_read(set, watch, stamps);
  std::vector<CanaryReport> reports;
  for (std::size_t i = 0; i < set.canaries.size(); ++i) {
    if (!to_read[i]) continue;
    const Canari& canary = set.canaries[i];
    const CanaryState state = canary_state(canary, stamps[i]);
    // fs::path compares component by component.
    const auto flagged = std::ranges::find(set.flagged, canary.path);
    if (flagged != set.flagged.end()) {
      // Seen intact, it leaves the list and a new change will be reported; while still changed, it
      // stays listed without a second report.
      if (state == CanaryState::intact) set.flagged.erase(flagged);
    } else if (state != CanaryState::intact) {
      set.flagged.push_back(canary.path);
      reports.push_back({canary.path, state});
    }
  }
  return reports;
}

}  // namespace quorv::organs
