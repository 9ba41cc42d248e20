#include "organs/trace_clock.hpp"

namespace quorv::organs {

std::uint64_t trace_time_at(const SystemClocks& anchor, std::int64_t counter) {
  if (anchor.frequency <= 0) return 0;
  constexpr std::int64_t kUnitsASecond = 10'000'000;
  const std::int64_t elapsed = counter - anchor.counter;
  // Whole seconds first, so that a long uptime cannot overflow the product.
  const std::int64_t units =
      elapsed / anchor.frequency * kUnitsASecond + elapsed % anchor.frequency * kUnitsASecond / anchor.frequency;
  if (units < 0 && static_cast<std::uint64_t>(-units) > anchor.system) return 0;
  return anchor.system + static_cast<std::uint64_t>(units);
}

}  // namespace quorv::organs
