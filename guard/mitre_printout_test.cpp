/*
 * Compares the English and French printouts byte for byte with stored files, and checks how the
 * coverage table counts techniques.
 */
#include "guard/mitre_printout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "guard/identity.hpp"
#include "tests/support/testdata.hpp"
#include "textes/mitre_coverage.hpp"

namespace quorv::guard {
namespace {

TEST(Mitre, EnglishAndFrenchPrintouts) {
  EXPECT_EQ(mitre_printout(textes::text_catalogue(), "en", kProgramVersion), quorv::testing::testdata_bytes("mitre_en.txt"));
  EXPECT_EQ(mitre_printout(textes::text_catalogue(), "fr", kProgramVersion), quorv::testing::testdata_bytes("mitre_fr.txt"));
}

// T1486 stands on three rows but adds one to the 23 distinct techniques, so rows and techniques
// must not be confused.
TEST(Mitre, TechniqueSeenByThreeOrgansCountsOnce) {
  EXPECT_EQ(textes::distinct_technique_count(), 23u);
  EXPECT_EQ(std::ranges::count(textes::MITRE_ROWS, std::string_view("T1486"), &textes::MitreRow::technique), 3);
}

}  // namespace
}  // namespace quorv::guard
