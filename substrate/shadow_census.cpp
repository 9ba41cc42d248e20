/*
 * Each census lists the copies present and compares them with the list kept in ShadowCensus, then
 * replaces that list, so one loss is reported once.
 */
#include "substrate/shadow_census.hpp"

#include <algorithm>

#include "substrate/substrate_loop.hpp"

namespace quorv::substrate {
CensusResult shadow_census(ShadowCensus& census, const std::function<bool(std::uint32_t)>& present) {
  std::vector<std::uint32_t> found;
  // Counting upwards leaves found sorted, which the binary search below relies on.
  for (std::uint32_t n = 1; n <= kHighestShadowCopy; ++n)
    if (present(n)) found.push_back(n);
  CensusResult result;
  if (census.first) {
    census.first = false;
  } else {
    if (found.size() > census.indices.size()) result.outcome = CensusOutcome::Gained;
    const auto missing =
        std::ranges::count_if(census.indices, [&](std::uint32_t n) { return !std::ranges::binary_search(found, n); });
    // Overwrites a gain: from {3} to {5, 6} the count grows, yet copy 3 is missing, so the result
    // is Lost with 1.
    if (missing > 0) result = {CensusOutcome::Lost, static_cast<std::uint64_t>(missing)};
  }
  census.indices = std::move(found);
  return result;
}

void first_shadow_census(Substrate& s, SubstratePlatform& platform) {
  s.state.shadows = ShadowCensus{};
  shadow_census(s.state.shadows, platform.shadow_copy_probe());
}

void shadow_census_step(Substrate& s, SubstratePlatform& platform) {
  if (--s.loop.shadow_countdown != 0) return;
  s.loop.shadow_countdown = kShadowCensusTicks;
  const CensusResult result = shadow_census(s.state.shadows, platform.shadow_copy_probe());
  if (result.outcome != CensusOutcome::Lost) return;
  // Later censuses without a loss leave this record standing.
  s.state.shadow_loss = ShadowCopyLoss{result.lost, s.mesh.tick};
  journal_event(s.journal, riposte_event(s.mesh.tick, "event.shadows_lost", canal::kSuspect, result.lost));
}

}  // namespace quorv::substrate
