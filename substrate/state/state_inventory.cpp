/*
 * Counts the entries of the substrate's tables and returns them as named rows. Some rows add up
 * several containers, and nested collections are summed entry by entry, so growth inside a few
 * large entries shows as well. Items waiting for a later judgement may already have an entry in a
 * table of reported processes or flows; `unlisted` adds only those that do not, so the same item
 * is not counted twice.
 */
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

bool holds(const std::vector<std::uint32_t>& table, std::uint32_t pid) {
  return std::ranges::find(table, pid) != table.end();
}

// A waiting item is counted under the table that lists it by its pid while
// that entry is its own; otherwise (its entry aged out, or its pid was given
// to another process) it is an item of its own.
template <class Waiting, class Entry>
std::uint64_t unlisted(const std::vector<Waiting>& waiting, Entry entry) {
  // If the table holds pids 7 and 9, and the waiting items are 7 (listed), 9 (not listed) and 12
  // (listed, entry gone), the last two are counted and the row gives 2 + 2 = 4.
  return static_cast<std::uint64_t>(
      std::ranges::count_if(waiting, [&](const Waiting& w) { return !w.listed || !entry(w); }));
}

}  // namespace

std::vector<InventoryRow> state_inventory(const SubstrateState& state) {
  const StateTables& t = state.tables;
  // Without a vault the row stays in place with 0, so the order of rows does not depend on the
  // state.
  const std::uint64_t baseline = state.vault ? state.vault->baseline.programs.size() : 0;
  const std::uint64_t burst_paths = sum_over(t.rafales_processus, [](const FileBurst& e) {
    return e.paths.size() + e.folders.size() + e.rename_extensions.size() + e.read_extensions.size();
  });
  const std::uint64_t zone_paths =
      sum_over(t.zones, [](const Zone& e) { return e.replaced.size() + e.written_extensions.size(); });
  // Generic because it serves two lists, the bursts waiting in the tables and those pending in the
  // round; both are matched by pid against the same table.
  const auto swept = [&](const auto& waiting) { return holds(t.rafales_dites, waiting.pid); };
  const std::uint64_t hooked_loads = sum_over(t.crochets_modules, [](const HookedModule& e) { return e.loads.size(); });
  // The names are string literals, so the views in the rows stay valid after the state is gone.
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
      {"rafales_dites",
       t.rafales_dites.size() + unlisted(t.rafales_en_attente, swept) + unlisted(state.round.pending_bursts, swept)},
      {"sondes_dites", t.sondes_dites.size() + unlisted(t.questions_leurre,
                                                        [&](const WaitingDecoyQuestion& w) {
                                                          // A question may carry no pid; it then matches no
                                                          // entry and counts as an item of its own. The test
                                                          // must come before the dereference.
                                                          return w.question.pid &&
                                                                 holds(t.sondes_dites, *w.question.pid);
                                                        })},
      {"accords", state.accords.size() + t.accords_dits.size()},
      {"accords_programmes", t.accords_programmes.size()},
      {"presse_papier", state.pending_clips.size()},
      {"hosts_ouvreurs", t.hosts_ouvreurs.size()},
      {"tracage_en_attente", t.tracage_en_attente},
      {"signatures", t.signatures.pending.size() + t.signatures.reading.size() + t.signatures.large_reading.size() +
                         t.signatures.cache.size() + t.pare_feu_en_attente.size()},
      {"flux_recents", t.flux_recents.size() + unlisted(t.flux_en_attente,
                                                        [&](const WaitingFlow& w) {
                                                          // The key is process and network, so two listed
                                                          // connections of one process to the same network
                                                          // both fall under a single entry and add nothing.
                                                          return t.flux_recents.contains(flow_key(w.connection));
                                                        })},
      {"rafales_processus", t.rafales_processus.size()},
      {"rafales_chemins", burst_paths},
      {"zones", t.zones.size()},
      {"zones_chemins", zone_paths},
      {"crochets_modules", t.crochets_modules.size()},
      {"crochets_charges", hooked_loads + t.crochets_noms.size() + t.chargements_retenus.size()},
  };
}

}  // namespace quorv::substrate
