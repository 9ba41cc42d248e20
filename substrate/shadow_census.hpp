#pragma once
// The census of the system's restore points (volume shadow copies): a ransom
// program typically deletes them, and the guard restores replaced files from
// them. Taken at set-up and then every 600 ticks; a census that misses copies
// the previous one saw journals the loss.
#include <cstdint>
#include <functional>
#include <vector>

#include "substrate/state/shadow_copies.hpp"

namespace quorv::substrate {

struct Substrate;
class SubstratePlatform;

inline constexpr std::uint32_t kHighestShadowCopy = 64;

enum class CensusOutcome : std::uint8_t { Unchanged = 0, Lost = 1, Gained = 2 };

struct CensusResult {
  CensusOutcome outcome = CensusOutcome::Unchanged;
  std::uint64_t lost = 0;
};

// Probes copies 1 to 64 and compares with the previous census: copies gone
// outweigh copies gained, even when the count stays the same. The first
// census only records what is there.
CensusResult shadow_census(ShadowCensus& census, const std::function<bool(std::uint32_t)>& present);

// Set-up: the first census.
void first_shadow_census(Substrate& s, SubstratePlatform& platform);

// Tick step 13: a census when the countdown runs out; a loss is recorded and
// journalled.
void shadow_census_step(Substrate& s, SubstratePlatform& platform);

}  // namespace quorv::substrate
