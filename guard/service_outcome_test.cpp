/*
 * Checks the outcome helpers with tables of inputs and expected results, without a service
 * manager. They cover the printed lines, the reading of error codes, the exit codes and the start
 * mode words.
 */
#include "guard/service_outcome.hpp"

#include <gtest/gtest.h>

namespace quorv::guard {
namespace {

using Kind = ServiceOutcome::Kind;

// Only the Refused row carries system text, and its line must end with that text unchanged.
TEST(ServiceOutcome, EachOutcomePrintsItsLine) {
  const struct {
    ServiceOutcome outcome;
    const char* text;
  } cases[] = {
      {{Kind::Installed, {}}, "service installe et demarre"},
      {{Kind::AlreadyInstalled, {}}, "service deja en place"},
      {{Kind::Removed, {}}, "service arrete et retire"},
      {{Kind::Suspended, {}}, "protection arretee ; elle ne redemarrera pas avec Windows"},
      {{Kind::Resumed, {}}, "protection reprise ; elle redemarre avec Windows"},
      {{Kind::NotInstalled, {}}, "aucun service a retirer"},
      {{Kind::AdminRequired, {}}, "droits d'administrateur necessaires"},
      {{Kind::Refused, "Le service ne repond pas"}, "refus du systeme : Le service ne repond pas"},
  };
  for (const auto& c : cases) EXPECT_EQ(service_result_text(c.outcome), c.text);
}

// 0x80070424 ends in 0x0424, which is 1060, so it reads as the bare code does. The 1060 row with
// the flag off gives Refused and keeps "texte", and 1072 does so even with the flag on.
TEST(ServiceOutcome, FailuresAreRecognisedByTheirLowSixteenBits) {
  const struct {
    std::uint32_t code;
    bool missing_means_not_installed;
    ServiceOutcome expected;
  } cases[] = {
      {5, false, {Kind::AdminRequired, {}}},
      {0x80070005, false, {Kind::AdminRequired, {}}},
      {1060, true, {Kind::NotInstalled, {}}},
      {0x80070424, true, {Kind::NotInstalled, {}}},
      {1060, false, {Kind::Refused, "texte"}},
      {1072, true, {Kind::Refused, "texte"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_outcome(c.code, "texte", c.missing_means_not_installed), c.expected) << c.code;
}

// NotInstalled tells the commands apart: it is success for Remove, whose goal is already met, and
// failure for Suspend and Resume.
TEST(ServiceOutcome, EachCommandSucceedsOnlyWithItsOwnOutcomes) {
  const struct {
    ServiceCommand command;
    Kind kind;
    int code;
  } cases[] = {
      {ServiceCommand::Install, Kind::Installed, 0},     {ServiceCommand::Install, Kind::AlreadyInstalled, 0},
      {ServiceCommand::Install, Kind::AdminRequired, 1}, {ServiceCommand::Install, Kind::Refused, 1},
      {ServiceCommand::Remove, Kind::Removed, 0},        {ServiceCommand::Remove, Kind::NotInstalled, 0},
      {ServiceCommand::Remove, Kind::AdminRequired, 1},  {ServiceCommand::Suspend, Kind::Suspended, 0},
      {ServiceCommand::Suspend, Kind::NotInstalled, 1},  {ServiceCommand::Resume, Kind::Resumed, 0},
      {ServiceCommand::Resume, Kind::NotInstalled, 1},   {ServiceCommand::Resume, Kind::Refused, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(service_exit_code(c.command, {c.kind, {}}), c.code)
        << static_cast<int>(c.command) << "/" << static_cast<int>(c.kind);
}

// Chains both functions, from number to mode to word; 0, 1 and 5 lie outside the recognised 2 to 4
// and give "inconnu".
TEST(ServiceOutcome, StartTypesReadAsModeWords) {
  const struct {
    std::uint32_t type;
    const char* word;
  } cases[] = {
      {0, "inconnu"}, {1, "inconnu"}, {2, "avec-windows"}, {3, "a-la-demande"}, {4, "interdit"}, {5, "inconnu"},
  };
  for (const auto& c : cases) EXPECT_EQ(start_mode_word(start_mode_from_type(c.type)), c.word) << c.type;
  // No start type maps to Absent, so its word is checked directly.
  EXPECT_EQ(start_mode_word(StartMode::Absent), "absent");
}

}  // namespace
}  // namespace quorv::guard
