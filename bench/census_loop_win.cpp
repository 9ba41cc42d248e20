// The bare loop plus the guard's process census at the process organ's
// nominal pulse (every 30 ticks, twice a second): the part of the idle
// guard's cost that the census alone makes, the rest of the round left out.
#include <chrono>
#include <cstdint>

#include "organs/process_table.hpp"
#include "substrate/tick_timer.hpp"

int main() {
  quorv::substrate::TickTimer timer;
  quorv::organs::ProcessCensusMemory census;
  constexpr auto kTick = std::chrono::nanoseconds(1'000'000'000 / 60);
  constexpr std::uint64_t kTicksPerCensus = 30;
  for (std::uint64_t tick = 0;; ++tick) {
    if (tick % kTicksPerCensus == 0)
      if (const auto table = quorv::organs::system_process_table(census))
        while (table->next()) {
        }
    timer.sleep_for(kTick);
  }
}
