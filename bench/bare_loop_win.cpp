// The floor the idle guard is measured against: a loop that only paces 60
// ticks a second with the guard's own timer, and does nothing else.
#include <chrono>

#include "substrate/tick_timer.hpp"

int main() {
  quorv::substrate::TickTimer timer;
  constexpr auto kTick = std::chrono::nanoseconds(1'000'000'000 / 60);
  for (;;) timer.sleep_for(kTick);
}
