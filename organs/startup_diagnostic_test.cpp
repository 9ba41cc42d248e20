/*
 * Pins the diagnostic's text: one case compares the whole of it with a stored file, the others
 * look for single lines. The expected lines spell out the padding, so a change of column width or
 * wording breaks them as well.
 */
#include "organs/startup_diagnostic.hpp"

#include <gtest/gtest.h>

#include "tests/support/testdata.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorv::organs {
namespace {

// Standard at 0x2000 with a failed trace gives the "moyen" level, the "utilisateur standard"
// conclusion and the "inactif (...)" form of the trace line. The stored file must be updated along
// with any change to the text.
TEST(StartupDiagnostic, MatchesTheGoldenFile) {
  const std::string text = startup_diagnostic_text(TokenElevation::Standard, 0x2000,
                                                   "le tracage exige les droits d'administrateur", std::nullopt);
  EXPECT_EQ(text, quorv::testing::testdata_bytes("demarrage_standard.txt"));
}

// Checking the end of the text fixes the order too: the traps line comes right after the trace
// line and before the closing sentence.
TEST(StartupDiagnostic, TrapsWithoutAKeySayWhyTheyAreNotPlanted) {
  const std::string text =
      startup_diagnostic_text(TokenElevation::Elevated, 0x3000, std::nullopt, "aucun octet aleatoire pour leur cle");
  EXPECT_TRUE(
      text.ends_with("Tracage systeme         : actif\n"
                     "Pieges                  : non poses (aucun octet aleatoire pour leur cle)\n"
                     "\nCe fichier ne contient aucune donnee personnelle.\n"))
      << text;
}

// Separates the two grounds for the administrator conclusion. Unknown at 0x4000 earns it by level
// alone, Elevated at 0x0fff by the flag alone, and Standard without a level has neither.
TEST(StartupDiagnostic, ConclusionAndLevelLines) {
  const struct {
    TokenElevation elevation;
    std::optional<std::uint32_t> level;
    std::string level_line, conclusion_line;
  } cases[] = {
      {TokenElevation::Elevated, 0x3000, "Niveau d'integrite      : eleve (0x3000)\n",
       "Conclusion              : administrateur\n"},
      {TokenElevation::Unknown, 0x4000, "Niveau d'integrite      : systeme (0x4000)\n",
       "Conclusion              : administrateur\n"},
      {TokenElevation::Standard, std::nullopt, "Niveau d'integrite      : illisible\n",
       "Conclusion              : utilisateur standard\n"},
      {TokenElevation::Elevated, 0x0fff, "Niveau d'integrite      : non fiable (0xfff)\n",
       "Conclusion              : administrateur\n"},
      {TokenElevation::Standard, 0x1000, "Niveau d'integrite      : bas (0x1000)\n",
       "Conclusion              : utilisateur standard\n"},
  };
  for (const auto& c : cases) {
    const std::string text = startup_diagnostic_text(c.elevation, c.level, std::nullopt, std::nullopt);
    // Each line is searched for with its line end, so extra text after the value would fail the
    // test.
    EXPECT_NE(text.find(c.level_line), std::string::npos) << text;
    EXPECT_NE(text.find(c.conclusion_line), std::string::npos) << text;
    EXPECT_NE(text.find("Tracage systeme         : actif\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorv::organs
