#include "substrate/state/state_inventory.hpp"

#include <algorithm>

namespace quorv::substrate {
namespace {

template <class Map, class Count>
std::uint64_t sum_over(const Map& table, Count count) {
  std::uint64_t total = 0;
  for (const auto& [key, entry] : table) total += count(entry);
  return total;
}

// A waiting sweep or decoy question is listed under its pid in the reported
// table while its process runs; one whose process ended is an item of its own.
template <class Waiting>
std::uint64_t ended_ones(const std::vector<Waiting>& waiting) {
  return static_cast<std::uint64_t>(std::ranges::count_if(waiting, &Waiting::process_ended));
}

}  // namespace

std::vector<InventoryRow> state_inventory(const SubstrateState& state) {
  const StateTables& t = state.tables;
  const std::uint64_t baseline = state.vault ? state.vault->baseline.programs.size() : 0;
  const std::uint64_t burst_paths = sum_over(t.rafales_processus, [](const FileBurst& e) {
    return e.paths.size() + e.folders.size() + e.rename_extensions.size() + e.read_extensions.size();
  });
  const std::uint64_t zone_paths =
      sum_over(t.zones, [](const Zone& e) { return e.replaced.size() + e.written_extensions.size(); });
  const std::uint64_t hooked_loads = sum_over(t.crochets_modules, [](const HookedModule& e) { return e.loads.size(); });
  return {
      {"processus_sysinfo", t.processus_sysinfo.size()},
      {"pids_connus", t.pids_connus.size()},
      {"familiarite", state.familiarite.size()},
      {"ligne_de_base", baseline},
      {"unites_programmes", t.unites_programmes.size()},
      {"nouveaux_venus", t.nouveaux_venus.size()},
      {"drapeaux_modules", t.drapeaux_modules.size()},
      {"soupcons", t.soupcons.size() + t.soupcons_en_attente.size()},
      {"doutes", t.doubts.doutes.size()},
      {"doutes_dits", t.doubts.doutes_dits.size()},
      {"resonances_dites", t.doubts.resonances_dites.size()},
      {"rafales_dites", t.rafales_dites.size() + ended_ones(t.rafales_en_attente)},
      {"sondes_dites", t.sondes_dites.size() + ended_ones(t.questions_leurre)},
      {"accords", state.accords.size() + t.accords_dits.size()},
      {"accords_programmes", t.accords_programmes.size()},
      {"presse_papier", state.pending_clips.size()},
      {"hosts_ouvreurs", t.hosts_ouvreurs.size()},
      {"tracage_en_attente", t.tracage_en_attente},
      {"signatures", t.signatures.pending.size() + t.signatures.reading.size() + t.signatures.large_reading.size() +
                         t.signatures.cache.size() + t.pare_feu_en_attente.size()},
      {"flux_recents", t.flux_recents.size() + t.flux_en_attente.size()},
      {"rafales_processus", t.rafales_processus.size()},
      {"rafales_chemins", burst_paths},
      {"zones", t.zones.size()},
      {"zones_chemins", zone_paths},
      {"crochets_modules", t.crochets_modules.size()},
      {"crochets_charges", hooked_loads + t.crochets_noms.size() + t.chargements_retenus.size()},
  };
}

}  // namespace quorv::substrate
