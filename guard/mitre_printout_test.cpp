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

}  // namespace
}  // namespace quorv::guard
