/*
 * Compares the full report, byte for byte, with two golden files: one for a guard with devices in
 * use and programs frozen, one for facts left almost at their defaults. A changed word, width or
 * line order in the layout fails here.
 */
#include "substrate/emergency_report.hpp"

#include <gtest/gtest.h>

#include "tests/support/testdata.hpp"

namespace quorv::substrate {
namespace {

std::string golden(const char* name) { return quorv::testing::testdata_bytes(name); }

TEST(EmergencyReport, BusyGuardGivesTheGoldenText) {
  // An idle time of 1999 ms rather than 2000 would expose rounding up, since the report prints 1
  // s.
  EmergencyFacts facts{.unix_seconds = 1797250000,
                       .procedure = 2,
                       .administrator = true,
                       .trace_failure = std::nullopt,
                       .idle_ms = 1999,
                       .running_processes = 143,
                       .familiar_programs = 57,
                       .regimes = {12, 30, 4},
                       .canaries = 6,
                       .decoys = 4,
                       .devices = {{"device.webcam", "visio.exe"}, {"device.microphone", "visio.exe"}}};
  // PIDs of three, four and eight digits cover both the padding and the overflow of the
  // seven-character column.
  const std::vector<FreezeEntry> frozen{{812, "powershell.exe"}, {3000, "notes.exe"}, {41205678, "chiffre.exe"}};
  EXPECT_EQ(emergency_report_text(facts, frozen, "notes.exe"), golden("urgence_busy.txt"));
}

TEST(EmergencyReport, QuietGuardGivesItsPlaceholders) {
  EmergencyFacts facts;
  facts.procedure = 1;
  facts.trace_failure = "StartTrace 5";
  EXPECT_EQ(emergency_report_text(facts, {}, std::nullopt), golden("urgence_quiet.txt"));
}

}  // namespace
}  // namespace quorv::substrate
