#include "guard/mitre_printout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "guard/identity.hpp"
#include "textes/mitre_coverage.hpp"

namespace quorv::guard {
namespace {

std::string golden(const char* name) {
  std::ifstream in(std::string(std::getenv("QUORV_TESTDATA")) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Mitre, EnglishAndFrenchPrintouts) {
  EXPECT_EQ(mitre_printout(textes::text_catalogue(), "en", kProgramVersion), golden("mitre_en.txt"));
  EXPECT_EQ(mitre_printout(textes::text_catalogue(), "fr", kProgramVersion), golden("mitre_fr.txt"));
}

TEST(Mitre, TechniqueSeenByThreeOrgansCountsOnce) {
  EXPECT_EQ(textes::distinct_technique_count(), 23u);
  EXPECT_EQ(std::ranges::count(textes::MITRE_ROWS, std::string_view("T1486"), &textes::MitreRow::technique), 3);
}

TEST(Mitre, BarsAreEscapedInCellsNeverInTheHeader) {
  textes::TextCatalogue catalogue;
  auto& en = catalogue.languages["en"];
  en["doc.col_sensor"] = "Sensor | organ";
  en["organ.peripheriques"] = "Devices|USB";
  en["mitre.scope_observed"] = "seen";
  en["mitre.see.peripheriques.T1200"] = "a | b";
  const std::string table = mitre_table_text(catalogue, "en");
  const std::string header = table.substr(0, table.find('\n'));
  EXPECT_NE(header.find("| Sensor | organ |"), std::string::npos) << header;
  EXPECT_NE(table.find("| `T1200` | Hardware Additions | `TA0001` | "
                       "Devices\\|USB | seen | a \\| b |\n"),
            std::string::npos)
      << table;
  EXPECT_EQ(escape_table_cell("|a||"), "\\|a\\|\\|");
}

}  // namespace
}  // namespace quorv::guard
