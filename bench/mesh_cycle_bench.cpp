// One mesh cycle, on a fresh mesh and on the largest mesh the energy budget lets anyone build.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "substrate/mesh/mesh.hpp"
#include "substrate/mesh/mesh_cycle.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kHubs = 96;     // enough to fill the hot queue
constexpr std::uint32_t kHubLinks = 8;  // 32 hubs use up the budget of 256

// At the given capacity (120 at start, 360 at most after the capacity review), new nodes until the 40 % new-slot
// rule refuses,
// then new links until the energy is spent. The first 96 nodes are hubs that fill the hot queue, each linked to
// the next 8 hubs, so the emission budget of 256 links is used up every tick without pushing other nodes into the
// queue; the other links chain the ordinary nodes.
Mesh largest_mesh(float capacity) {
  Mesh mesh = create_mesh();
  mesh.energy_capacity = capacity;
  mesh.energy_available = capacity;
  while (create_node(mesh, "fait " + std::to_string(mesh.nodes.size()), "processus").created) {
  }
  const auto first = static_cast<std::uint32_t>(kReserveSlots);
  const auto end = static_cast<std::uint32_t>(mesh.nodes.size());
  const std::uint32_t ordinary = end - first - kHubs;
  for (std::uint32_t h = 0; h < kHubs; ++h) {
    for (std::uint32_t k = 1; k <= kHubLinks; ++k) {
      link_nodes(mesh, first + h, first + (h + k) % kHubs, LinkKind::corroboration, 1.0f);
    }
  }
  for (std::uint32_t step = 1; mesh.energy_available >= kLinkCost; ++step) {
    for (std::uint32_t i = first + kHubs; i < end && mesh.energy_available >= kLinkCost; ++i) {
      const std::uint32_t to = first + kHubs + (i - first - kHubs + step) % ordinary;
      link_nodes(mesh, i, to, static_cast<LinkKind>(step % 7), 0.8f);
    }
  }
  mesh.hot_queue.clear();
  for (std::uint32_t h = 0; h < kHubs; ++h) {
    mesh.activation[first + h] = 1.0f;
    mesh.hot_queue.push_back(first + h);
  }
  mesh.energy_used = mesh.energy_recovered = 0.0f;
  return mesh;
}

void BM_MeshCycleFresh(benchmark::State& state) {
  Mesh mesh = create_mesh();
  for (auto _ : state) {
    mesh_cycle(mesh);
    benchmark::DoNotOptimize(mesh.energy_available);
  }
}
BENCHMARK(BM_MeshCycleFresh);

// The largest mesh drifts as it lives (hubs decay, links weaken, old nodes are forgotten), so it is laid anew
// from its first state every 64 ticks, outside the timing.
void BM_MeshCycleLargest(benchmark::State& state) {
  const Mesh start = largest_mesh(static_cast<float>(state.range(0)));
  Mesh mesh = start;
  std::uint64_t ticks = 0;
  std::uint64_t carried = 0;
  for (auto _ : state) {
    if (++ticks % 64 == 0) {
      state.PauseTiming();
      mesh = start;
      state.ResumeTiming();
    }
    mesh_cycle(mesh);
    benchmark::DoNotOptimize(mesh.energy_available);
  }
  // Links that carried an emission on the last tick: 256 when the budget was used up.
  for (const MeshLink& link : mesh.links) carried += link.touched == mesh.tick ? 1 : 0;
  state.counters["slots"] = static_cast<double>(mesh.nodes.size());
  state.counters["links"] = static_cast<double>(mesh.links.size());
  state.counters["hot"] = static_cast<double>(mesh.hot_queue.size());
  state.counters["carried_last_tick"] = static_cast<double>(carried);
}
BENCHMARK(BM_MeshCycleLargest)->ArgName("capacity")->Arg(120)->Arg(360);

}  // namespace
}  // namespace quorv::substrate
