#include "organs/known_programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "state/pseudonym.hpp"

namespace quorv::organs {
namespace {

TEST(KnownPrograms, FamilyTable) {
  struct Case {
    std::string_view name;
    bool system;
    std::optional<std::string> signer;
    ProgramFamily expected;
  };
  const std::vector<Case> cases = {
      {"  Chrome.EXE ", false, "google llc", ProgramFamily::browser},
      {"chrome.exe", false, "  Google LLC\t", ProgramFamily::browser},
      {"chrome.exe", false, std::nullopt, ProgramFamily::none},
      {"chrome.exe", false, "Microsoft Corporation", ProgramFamily::none},
      {"powershell.exe", true, "Microsoft Windows", ProgramFamily::none},
      {"PWSH.exe", false, "Microsoft Corporation", ProgramFamily::none},
      {"svchost.exe", true, std::nullopt, ProgramFamily::windows},
      {"idea64.exe", false, "JetBrains s.r.o.", ProgramFamily::code_editor},
      {"OneDrive.exe", false, "Microsoft Corporation", ProgramFamily::sync},
      {"chrome", false, "Google LLC", ProgramFamily::none},
      {"   ", true, std::nullopt, ProgramFamily::none},
  };
  for (const Case& c : cases) EXPECT_EQ(known_program(c.name, c.system, c.signer), c.expected) << "'" << c.name << "'";
  EXPECT_EQ(program_family_key(ProgramFamily::code_editor), "trust.family.code_editor");
  EXPECT_EQ(program_family_key(ProgramFamily::none), "");
}

TEST(KnownPrograms, FamiliarityByPseudonymInTheVaultElseByNameAsGiven) {
  state::InstallKey key{};
  key[0] = 7;
  const std::map<std::string, std::uint32_t> familiarite = {{"Code.exe", 3}};
  EXPECT_EQ(program_familiarity(nullptr, key, familiarite, "Code.exe"), 3u);
  EXPECT_EQ(program_familiarity(nullptr, key, familiarite, "code.exe"), 0u) << "names as given without a vault";

  const std::map<std::string, std::uint32_t> vault = {{state::program_pseudonym(key, "code.exe"), 12}};
  EXPECT_EQ(program_familiarity(&vault, key, familiarite, "CODE.EXE"), 12u);
  EXPECT_EQ(program_familiarity(&vault, key, familiarite, "other.exe"), 0u);
}

}  // namespace
}  // namespace quorv::organs
