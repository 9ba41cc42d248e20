#pragma once
// What the substrate keeps of the system's shadow copies: the census taken
// every 600 ticks, and the tally of a restore from them.
#include <cstdint>
#include <vector>

namespace quorv::substrate {

inline constexpr std::uint32_t kShadowCensusTicks = 600;

struct ShadowCensus {
  std::vector<std::uint32_t> indices;  // copy numbers present at the last census, ascending
  bool first = true;                   // no census taken yet
};

struct RestoreTally {
  std::uint64_t restored = 0;
  std::uint64_t files = 0;
  std::uint64_t no_version = 0;
  std::uint64_t beyond_limit = 0;
  std::uint64_t untranslatable = 0;
  friend bool operator==(const RestoreTally&, const RestoreTally&) = default;
};

}  // namespace quorv::substrate
