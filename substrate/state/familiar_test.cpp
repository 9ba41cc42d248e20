/*
 * Checks the two memories of seen programs, the names kept per process, the rows of the state
 * inventory and the display names of file activity. The tests start from a bare state and put the
 * vault in place themselves, since its presence alone decides which table is used.
 */
#include "substrate/state/familiar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "substrate/state/state_inventory.hpp"

namespace quorv::substrate {
namespace {

TEST(Familiar, VaultIgnoresLetterCaseMemoryDoesNot) {
  SubstrateState with_vault;
  with_vault.vault.emplace();
  with_vault.vault->install_key.fill(7);
  remember_program(with_vault, "Notepad.exe");
  EXPECT_TRUE(is_familiar_program(with_vault, "notepad.exe"));
  EXPECT_TRUE(with_vault.familiarite.empty());
  EXPECT_EQ(with_vault.vault->baseline.programs.size(), 1u);
  EXPECT_EQ(with_vault.vault->baseline.programs.begin()->first.size(), 32u);  // a pseudonym, never the name

  SubstrateState memory_only;
  remember_program(memory_only, "Notepad.exe");
  EXPECT_TRUE(is_familiar_program(memory_only, "Notepad.exe"));
  EXPECT_FALSE(is_familiar_program(memory_only, "notepad.exe"));
}

TEST(Familiar, SightingsSaturate) {
  SubstrateState state;
  // Starts at the limit, which could not be reached by counting in a test; one more sighting must
  // leave it there and not wrap to 0.
  state.familiarite["a.exe"] = std::numeric_limits<std::uint32_t>::max();
  remember_program(state, "a.exe");
  EXPECT_EQ(state.familiarite["a.exe"], std::numeric_limits<std::uint32_t>::max());
  remember_program(state, "b.exe");
  remember_program(state, "b.exe");
  EXPECT_EQ(state.familiarite["b.exe"], 2u);
}

// The one-pseudonym form must agree with the test and the sighting it replaces:
// a stranger is remembered once, a familiar program keeps its count.
TEST(Familiar, FamiliarOrRememberedAgreesWithTestThenSighting) {
  for (const bool vault : {false, true}) {
    SCOPED_TRACE(vault ? "vault" : "memory only");
    SubstrateState state;
    if (vault) {
      state.vault.emplace();
      state.vault->install_key.fill(7);
    }
    remember_program(state, "Known.exe");
    remember_program(state, "Known.exe");
    // The first call finds no New.exe and stores it with a count of 1, so the second answers true;
    // Known.exe stays at the 2 sightings given above.
    EXPECT_FALSE(familiar_or_remembered(state, "New.exe"));
    EXPECT_TRUE(is_familiar_program(state, "New.exe"));
    EXPECT_TRUE(familiar_or_remembered(state, "New.exe"));
    EXPECT_TRUE(familiar_or_remembered(state, "Known.exe"));
    const auto& table = vault ? state.vault->baseline.programs : state.familiarite;
    // The vault's table is ordered by pseudonym, which says nothing about the names, so the counts
    // are sorted before the comparison: 1 for New.exe, 2 for Known.exe.
    std::vector<std::uint32_t> counts;
    for (const auto& entry : table) counts.push_back(entry.second);
    std::ranges::sort(counts);
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 2}))
        << "one sighting for the stranger, none added to the familiar";
  }
}

TEST(Familiar, PidNameKeepsTheLatest) {
  SubstrateState state;
  remember_pid_name(state, 5, "a.exe");
  remember_pid_name(state, 5, "b.exe");
  EXPECT_EQ(state.accords, (std::map<std::uint32_t, std::string>{{5, "b.exe"}}));
}

TEST(StateInventory, TwentySixRowsInOrderCountingNestedLists) {
  SubstrateState state;
  state.familiarite = {{"x", 1}};
  state.accords = {{1, "a"}};
  state.tables.accords_dits = {1, 2};
  // These nested lists are summed into single rows: 1 path + 2 folders + 1 read extension give
  // rafales_chemins 4, and 1 replaced + 1 written extension in the zone give zones_chemins 2.
  state.tables.rafales_processus[3] = {.paths = {"a"}, .folders = {"b", "c"}, .read_extensions = {"d"}};
  state.tables.zones["z"] = {.replaced = {"a"}, .written_extensions = {"b"}};
  state.tables.crochets_modules["m"].loads.resize(4);
  state.tables.crochets_noms = {"n"};
  state.tables.chargements_retenus.resize(2);
  state.tables.soupcons_en_attente.resize(3);
  state.tables.signatures.pending.resize(1);
  state.tables.pare_feu_en_attente.resize(2);
  state.tables.flux_recents[{1, 2, 3, 4}] = 5;
  state.tables.flux_en_attente.resize(3);
  const auto rows = state_inventory(state);
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[22], (InventoryRow{"zones", 1}));
  EXPECT_EQ(rows[23], (InventoryRow{"zones_chemins", 2}));
  EXPECT_EQ(rows[2], (InventoryRow{"familiarite", 1}));
  EXPECT_EQ(rows[3], (InventoryRow{"ligne_de_base", 0}));
  // One entry in accords and two in accords_dits.
  EXPECT_EQ(rows[13], (InventoryRow{"accords", 3}));
  EXPECT_EQ(rows[21], (InventoryRow{"rafales_chemins", 4}));
  // 4 loads under the module, 1 entry in crochets_noms and 2 held loads make 7.
  EXPECT_EQ(rows[25], (InventoryRow{"crochets_charges", 7})) << "with the held loads";
  EXPECT_EQ(rows[7], (InventoryRow{"soupcons", 3})) << "the suspects waiting for their reading";
  // 1 pending signature and 2 firewall changes.
  EXPECT_EQ(rows[18], (InventoryRow{"signatures", 3})) << "with the firewall changes waiting for a reading";
  // 1 recent flow and 3 waiting ones.
  EXPECT_EQ(rows[19], (InventoryRow{"flux_recents", 4})) << "with the flows waiting whose entries are gone";

  // The same row was 0 without a vault, because the names held in memory are counted under
  // familiarite instead.
  state.vault.emplace();
  state.vault->baseline.programs = {{"p", 1}, {"q", 1}};
  EXPECT_EQ(state_inventory(state)[3], (InventoryRow{"ligne_de_base", 2}));
}

TEST(FileActivity, DisplayNames) {
  EXPECT_EQ(file_activity_class_name(FileActivityClass::Quiet), "Quiet");
  EXPECT_EQ(file_activity_class_name(FileActivityClass::Busy), "Busy");
  EXPECT_EQ(file_activity_class_name(FileActivityClass::Encrypting), "Encrypting");
}

}  // namespace
}  // namespace quorv::substrate
