// The extension check over an inventory of 50 to 5,000 extensions none of
// which was seen before (the inventory handed over already copied), beside
// the copy of that inventory alone.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "perception/extension_check.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace {

using namespace quorv;

// Mostly harmless extensions; one in ten reaches the history, one in fifty
// every site.
std::vector<organs::BrowserExtension> fresh_inventory(std::size_t count) {
  std::vector<organs::BrowserExtension> inventory;
  for (std::size_t i = 0; i < count; ++i) {
    organs::BrowserExtension extension;
    extension.id = "abcdefghijklmnopabcdefgh" + std::to_string(100'000 + i);
    extension.name = "Extension " + std::to_string(i);
    extension.version = "1.2." + std::to_string(i % 40);
    extension.permissions = {"storage", "tabs"};
    extension.origin = organs::ExtensionOrigin::store;
    extension.browser = static_cast<organs::Browser>(i % 6);
    extension.risk = i % 50 == 0   ? organs::RiskLevel::high
                     : i % 10 == 0 ? organs::RiskLevel::notice
                                   : organs::RiskLevel::low;
    if (extension.risk != organs::RiskLevel::low) extension.flags = {"ext.flag.history"};
    inventory.push_back(std::move(extension));
  }
  return inventory;
}

void BM_ExtensionCheckAllNew(benchmark::State& bench) {
  const std::vector<organs::BrowserExtension> inventory = fresh_inventory(static_cast<std::size_t>(bench.range(0)));
  // Made and dropped outside the timed part: a vault in its third session
  // that knows none of the extensions.
  std::optional<substrate::SubstrateState> state;
  std::optional<substrate::Mesh> mesh;
  for (auto _ : bench) {
    bench.PauseTiming();
    state.emplace();
    mesh.emplace(substrate::create_mesh());
    substrate::build_fixed_assemblies(*state, *mesh);
    state->vault.emplace();
    state->vault->install_key.fill(5);
    state->vault->baseline.sessions = 3;
    organs::ExtensionInventory found{inventory, {}};
    bench.ResumeTiming();
    substrate::extension_check(*state, *mesh, std::move(found));
    benchmark::DoNotOptimize(state->round_events.data());
    bench.PauseTiming();
    state.reset();
    mesh.reset();
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_ExtensionCheckAllNew)->Arg(50)->Arg(500)->Arg(5'000)->Unit(benchmark::kMicrosecond);

void BM_InventoryCopyAlone(benchmark::State& bench) {
  const std::vector<organs::BrowserExtension> inventory = fresh_inventory(static_cast<std::size_t>(bench.range(0)));
  for (auto _ : bench) {
    organs::ExtensionInventory copy{inventory, {}};
    benchmark::DoNotOptimize(copy.extensions.data());
  }
}
BENCHMARK(BM_InventoryCopyAlone)->Arg(50)->Arg(500)->Arg(5'000)->Unit(benchmark::kMicrosecond);

}  // namespace
