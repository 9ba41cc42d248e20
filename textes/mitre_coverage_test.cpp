/*
 * Checks the Markdown table on a hand-filled catalogue, then the cell escaping by itself.
 */
#include "textes/mitre_coverage.hpp"

#include <gtest/gtest.h>

namespace quorv::textes {
namespace {

TEST(MitreTable, LookedUpCellsAreEscapedNeverTheHeaderOrTheIds) {
  TextCatalogue catalogue;
  auto& en = catalogue.languages["en"];
  // The "|" in this title must survive unescaped, while those in the organ and sentence below must
  // gain a backslash.
  en["doc.col_sensor"] = "Sensor | organ";
  en["organ.peripheriques"] = "Devices|USB";
  en["mitre.scope_observed"] = "seen";
  en["mitre.see.peripheriques.T1200"] = "a | b\nc";
  const std::string table = mitre_table_text(catalogue, "en");
  const std::string header = table.substr(0, table.find('\n'));
  EXPECT_NE(header.find("| Sensor | organ |"), std::string::npos) << header;
  EXPECT_NE(table.find("| `T1200` | Hardware Additions | `TA0001` | Devices\\|USB | seen | a \\| b c |\n"),
            std::string::npos)
      << table;
}

TEST(MitreTable, CellEscapeKeepsEveryCellOnItsRow) {
  // CR and LF each become a space, hence two in "line  break". The explicit length of 12 keeps the
  // embedded nul, which would otherwise end the literal early.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"|a||", "\\|a\\|\\|"},
      {"line\r\nbreak", "line  break"},
      {std::string_view("tab\tnul\0del\x7f", 12), "tab nul del "},
      {"plain é text", "plain é text"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_table_cell(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorv::textes
