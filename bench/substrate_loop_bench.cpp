// One idle tick of the substrate loop (no console, nothing perceived), the
// pacing sleep left out: the loop's own cost at 60 ticks a second.
#include <benchmark/benchmark.h>

#include "reactions/fake_platform.hpp"
#include "substrate/state/fixed_assemblies.hpp"
#include "substrate/substrate_loop.hpp"

namespace quorv::substrate {
namespace {

void BM_IdleTick(benchmark::State& bench) {
  Substrate s;
  build_fixed_assemblies(s.state, s.mesh);
  canal::SharedState shared;
  canal::ChannelStatus channel;
  testing::FakePlatform platform;
  s.run_start = s.loop.previous_tick_start = s.loop.rate_window_start = platform.now();
  for (auto _ : bench) run_tick(s, shared, channel, platform);
}
BENCHMARK(BM_IdleTick);

}  // namespace
}  // namespace quorv::substrate
