#include "organs/known_programs.hpp"

#include <gtest/gtest.h>

#include "organs/publisher_checks.hpp"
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

// A file system of three files whose identity the test changes, and a signer
// check that counts its calls.
struct FakeFiles {
  std::map<std::string, std::pair<FileIdentity, std::optional<std::string>>> files;
  std::map<std::string, int> checks;
  PublisherProbe probe() {
    return {.file_identity = [this](std::string_view path) -> std::optional<FileIdentity> {
              const auto f = files.find(std::string(path));
              if (f == files.end()) return std::nullopt;
              return f->second.first;
            },
            .signer = [this](std::string_view path) -> std::optional<std::string> {
              ++checks[std::string(path)];
              return files.at(std::string(path)).second;
            }};
  }
};

TEST(PublisherChecks, MicrosoftByTheCorporationOrAWindowsPublisherName) {
  for (std::string_view name : {"Microsoft Corporation", "Microsoft Windows", "Microsoft Windows Publisher",
                                "Microsoft Windows Hardware Compatibility Publisher"})
    EXPECT_TRUE(is_microsoft_signer(name)) << name;
  for (std::string_view name : {"Microsoft Window", "Microsoft Corp", "microsoft corporation", "Microsoft Corporation ",
                                "Microsoft", "microsoft windows publisher", " Microsoft Windows", ""})
    EXPECT_FALSE(is_microsoft_signer(name)) << name;
}

TEST(PublisherChecks, CachedByPathAndFileIdentityAndCheckedAgainWhenTheFileChanges) {
  FakeFiles fs;
  fs.files["C:\\Windows\\System32\\svchost.exe"] = {{100, 1, 9}, "Microsoft Windows"};
  fs.files["C:\\Users\\u\\x.exe"] = {{50, 1, 10}, std::nullopt};
  const PublisherProbe probe = fs.probe();
  Signatures signatures;
  signatures.pending = {"C:\\a.exe", "C:\\Windows\\System32\\svchost.exe", "C:\\b.exe"};

  EXPECT_TRUE(is_microsoft_signed(signatures, "C:\\Windows\\System32\\svchost.exe", probe));
  EXPECT_EQ(signatures.pending, (std::vector<std::string>{"C:\\a.exe", "C:\\b.exe"})) << "left the queue in order";
  EXPECT_TRUE(is_microsoft_signed(signatures, "C:\\Windows\\System32\\svchost.exe", probe));
  EXPECT_EQ(fs.checks["C:\\Windows\\System32\\svchost.exe"], 1) << "unchanged file: from the cache";

  // The same path now holds another program.
  fs.files["C:\\Windows\\System32\\svchost.exe"] = {{100, 2, 9}, "Evil Ltd"};
  EXPECT_FALSE(is_microsoft_signed(signatures, "C:\\Windows\\System32\\svchost.exe", probe));
  EXPECT_EQ(fs.checks["C:\\Windows\\System32\\svchost.exe"], 2);
  fs.files["C:\\Windows\\System32\\svchost.exe"] = {{100, 2, 11}, "Microsoft Windows"};
  EXPECT_TRUE(is_microsoft_signed(signatures, "C:\\Windows\\System32\\svchost.exe", probe)) << "another file index";

  EXPECT_FALSE(is_microsoft_signed(signatures, "C:\\Users\\u\\x.exe", probe));
  EXPECT_FALSE(is_microsoft_signed(signatures, "C:\\gone.exe", probe));
  EXPECT_FALSE(signatures.cache.contains("C:\\gone.exe")) << "nothing is cached for a file that cannot be read";
}

TEST(PublisherChecks, ASystemProgramNeedsTheFolderAndAMicrosoftSignature) {
  FakeFiles fs;
  fs.files["c:\\windows\\system32\\svchost.exe"] = {{1, 1, 1}, "Microsoft Windows"};
  fs.files["C:\\Windows\\System32\\wbem\\WmiPrvSE.exe"] = {{1, 1, 2}, "Microsoft Windows"};
  fs.files["C:\\Windows\\System32\\Tasks\\drop.exe"] = {{1, 1, 6}, std::nullopt};
  fs.files["C:\\Windows\\System32Evil\\x.exe"] = {{1, 1, 7}, "Microsoft Windows"};
  fs.files["C:\\Windows\\SysWOW64\\planted.exe"] = {{1, 1, 3}, std::nullopt};
  fs.files["C:\\Windows\\WinSxS\\x.exe"] = {{1, 1, 4}, "Microsoft Corporation"};
  fs.files["C:\\Users\\u\\svchost.exe"] = {{1, 1, 5}, "Microsoft Windows"};
  const PublisherProbe probe = fs.probe();
  Signatures signatures;
  const std::string_view windows = "C:\\Windows\\";
  EXPECT_TRUE(is_system_program(signatures, "c:\\windows\\system32\\svchost.exe", windows, probe));
  EXPECT_TRUE(is_system_program(signatures, "C:\\Windows\\WinSxS\\x.exe", windows, probe));
  EXPECT_TRUE(is_system_program(signatures, "C:\\Windows\\System32\\wbem\\WmiPrvSE.exe", windows, probe))
      << "a subfolder";
  EXPECT_FALSE(is_system_program(signatures, "C:\\Windows\\System32\\Tasks\\drop.exe", windows, probe))
      << "a writable subfolder proves nothing without the signature";
  EXPECT_FALSE(is_system_program(signatures, "C:\\Windows\\System32Evil\\x.exe", windows, probe));
  EXPECT_FALSE(is_system_program(signatures, "C:\\Windows\\SysWOW64\\planted.exe", windows, probe))
      << "the place alone is not trust";
  EXPECT_FALSE(is_system_program(signatures, "C:\\Users\\u\\svchost.exe", windows, probe));
  EXPECT_EQ(fs.checks.count("C:\\Users\\u\\svchost.exe"), 0u) << "no signer check outside the folders";
  EXPECT_TRUE(in_system_folder("C:/Windows/System32/cmd.exe", "C:\\Windows"));
  EXPECT_TRUE(in_system_folder("C:\\Windows\\WinSxS\\amd64_a_31bf\\b.exe", "C:\\Windows"));
  EXPECT_FALSE(in_system_folder("cmd.exe", "C:\\Windows"));
  EXPECT_FALSE(in_system_folder("C:\\Windows\\System32\\", "C:\\Windows")) << "the folder itself";
}

TEST(PublisherChecks, AFileWhoseIdentityCannotBeReadLeavesTheQueueUnchecked) {
  FakeFiles fs;
  const PublisherProbe probe = fs.probe();
  Signatures signatures;
  signatures.pending = {"C:\\a.exe", "C:\\gone.exe", "C:\\b.exe"};
  EXPECT_EQ(checked_signer(signatures, "C:\\gone.exe", probe), std::nullopt);
  EXPECT_EQ(signatures.pending, (std::vector<std::string>{"C:\\a.exe", "C:\\b.exe"}));
  EXPECT_TRUE(signatures.cache.empty());
  EXPECT_EQ(fs.checks.count("C:\\gone.exe"), 0u);
}

}  // namespace
}  // namespace quorv::organs
