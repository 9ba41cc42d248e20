/*
 * Checks the zone table directly, then the section that turns a breach into an event. The direct
 * tests fill a fresh table through the two noting functions and read back its sizes, covering the
 * breach threshold, the caps, the extension filter and expiry. The last test keeps one state and
 * mesh across calls, because the delay between reports depends on what earlier calls left there.
 */
#include "perception/replaced_zones.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "perception/burst_section.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

// Names run from f0 to f(count-1), so a second call on a folder repeats the earlier paths: 29 and
// then 30 adds only f29.
void replace(ZoneTable& zones, const std::string& folder, int count, std::uint64_t now = 0,
             std::string_view extension = "docx") {
  for (int i = 0; i < count; ++i)
    note_replacement(zones, folder + "\\f" + std::to_string(i) + "." + std::string(extension), now);
}

// 0 means no breached zone; it cannot be mistaken for a breach, which has at least 30 paths.
std::size_t breached_count(const ZoneTable& zones) {
  const Zone* zone = largest_breached_zone(zones);
  return zone ? zone->replaced.size() : 0;
}

TEST(ReplacedZones, ThirtyReplacedPathsBreachAndTheLargestZoneWins) {
  ZoneTable zones;
  replace(zones, "C:\\Users\\u\\A", 29);
  replace(zones, "C:\\Users\\u\\A", 29);  // the same paths again count once
  EXPECT_EQ(breached_count(zones), 0u);
  replace(zones, "C:\\Users\\u\\A", 30);
  EXPECT_EQ(breached_count(zones), 30u);
  replace(zones, "C:\\Users\\u\\B", 55);
  replace(zones, "C:\\Users\\u\\C", 40);
  EXPECT_EQ(breached_count(zones), 55u);
  // 600 distinct paths are sent, but the set stops growing at 512.
  replace(zones, "C:\\Users\\u\\D", 600);
  EXPECT_EQ(breached_count(zones), 512u);
}

TEST(ReplacedZones, ExtensionsWrittenInAFolderAreNotCountedAsReplaced) {
  ZoneTable zones;
  note_written_extension(zones, "C:\\Users\\u\\A\\draft.TMP", 0);
  replace(zones, "C:\\Users\\u\\A", 40, 0, "tmp");
  // The zone exists though nothing was counted: noting the written extension created it.
  EXPECT_EQ(zones.at("c:\\users\\u\\a").replaced.size(), 0u);
  replace(zones, "C:\\Users\\u\\A", 40, 0, "docx");
  EXPECT_EQ(zones.at("c:\\users\\u\\a").replaced.size(), 40u);

  // With 16 written extensions the set is full; other extensions still count.
  for (int i = 0; i < 20; ++i) note_written_extension(zones, "C:\\Users\\u\\B\\x.e" + std::to_string(i), 0);
  EXPECT_EQ(zones.at("c:\\users\\u\\b").written_extensions.size(), 16u);
  // e0 to e15 took the 16 places, so e19 was never recorded and its replacements are counted.
  replace(zones, "C:\\Users\\u\\B", 3, 0, "e19");
  EXPECT_EQ(zones.at("c:\\users\\u\\b").replaced.size(), 3u);

  // A path with no folder, or only a leading separator, has no zone.
  note_replacement(zones, "\\root.txt", 0);
  note_written_extension(zones, "bare.txt", 0);
  EXPECT_EQ(zones.size(), 2u);
}

TEST(ReplacedZones, NinetySixZonesAtMost) {
  ZoneTable zones;
  for (int i = 0; i < 96; ++i) replace(zones, "C:\\Users\\u\\F" + std::to_string(i), 1);
  // The table is full, so neither a replacement nor a written extension can open a zone for this
  // folder.
  replace(zones, "C:\\Users\\u\\new", 40);
  note_written_extension(zones, "C:\\Users\\u\\new\\a.txt", 0);
  EXPECT_EQ(zones.size(), 96u);
  EXPECT_FALSE(zones.contains("c:\\users\\u\\new"));
  // A folder already in the table still grows; f0 was there, so 39 paths are added.
  replace(zones, "C:\\Users\\u\\F0", 40);
  EXPECT_EQ(zones.at("c:\\users\\u\\f0").replaced.size(), 40u);
}

TEST(ReplacedZones, AZoneLivesAnHourAfterItsLastReplacement) {
  ZoneTable zones;
  replace(zones, "C:\\Users\\u\\A", 1, 100);
  note_written_extension(zones, "C:\\Users\\u\\A\\x.txt", 5'000);  // does not move `last`
  replace(zones, "C:\\Users\\u\\B", 1, 200);
  // A's age is exactly the limit here, which keeps it; one tick later it is over and A goes, while
  // B, last touched at 200, is 215,901 ticks old.
  forget_older_than(zones, 100 + kZoneLifetimeTicks, kZoneLifetimeTicks);
  EXPECT_TRUE(zones.contains("c:\\users\\u\\a"));
  forget_older_than(zones, 101 + kZoneLifetimeTicks, kZoneLifetimeTicks);
  EXPECT_FALSE(zones.contains("c:\\users\\u\\a"));
  EXPECT_TRUE(zones.contains("c:\\users\\u\\b"));
}

TEST(ReplacedZones, TheSectionReportsABreachOnceEveryFiveMinutes) {
  SubstrateState state;
  Mesh mesh = create_mesh();
  mesh.energy_capacity = mesh.energy_available = 360.0f;
  build_fixed_assemblies(state, mesh);
  const organs::PresenceRecord presence;
  // Clears the events first, so the result shows only what this call raised; empty means no
  // report.
  const auto report = [&] {
    state.round_events.clear();
    replaced_zone_section(state, mesh, presence);
    return state.round_events.empty() ? std::string() : state.round_events[0].detail;
  };

  replace(state.tables.zones, "C:\\Users\\u\\A", 29);
  EXPECT_EQ(report(), "");
  EXPECT_FALSE(state.loss_seen);
  replace(state.tables.zones, "C:\\Users\\u\\A", 30);
  EXPECT_EQ(report(), "30");
  EXPECT_EQ(state.round_events[0].key, "event.zone_entamee");
  EXPECT_EQ(state.round_events[0].message, "30 fichiers remplaces dans un meme dossier depuis moins d'une heure");
  EXPECT_EQ(state.round_events[0].trace[0].key, "trace.zone_entamee");
  EXPECT_TRUE(state.loss_seen);
  EXPECT_TRUE(std::ranges::any_of(mesh.nodes,
                                  [](const MeshNode& n) { return n.label == "zone entamee : 30 fichiers remplaces"; }));

  // B now has more paths than A, but one tick short of the delay since the report at tick 0 it
  // stays silent. The next tick reports it with B's 45, so the breach is delayed and not lost.
  mesh.tick = kZoneReportTicks - 1;
  replace(state.tables.zones, "C:\\Users\\u\\B", 45, mesh.tick);
  EXPECT_EQ(report(), "");
  mesh.tick = kZoneReportTicks;
  EXPECT_EQ(report(), "45");
}

}  // namespace
}  // namespace quorv::substrate
