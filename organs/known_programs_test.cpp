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
  struct Case {
    const char* exe;
    std::optional<std::string> signer;
    bool system;
    const char* why;
  };
  const Case cases[] = {
      {"c:\\windows\\system32\\svchost.exe", "Microsoft Windows", true, "letter case"},
      {"C:\\Windows\\WinSxS\\x.exe", "Microsoft Corporation", true, "winsxs"},
      {"C:\\Windows\\System32\\wbem\\WmiPrvSE.exe", "Microsoft Windows", true, "a subfolder"},
      {"C:\\Windows\\System32\\Tasks\\drop.exe", std::nullopt, false, "a writable subfolder, unsigned"},
      {"C:\\Windows\\System32\\Tasks\\drop.exe", "Evil Ltd", false, "signed by another"},
      {"C:\\Windows\\System32Evil\\x.exe", "Microsoft Windows", false, "a folder that only begins alike"},
      {"C:\\Windows\\SysWOW64\\planted.exe", std::nullopt, false, "the place alone is not trust"},
      {"C:\\Users\\u\\svchost.exe", "Microsoft Windows", false, "outside the folders"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_system_program(in_system_folder(c.exe, "C:\\Windows\\"), c.signer), c.system) << c.why;
  EXPECT_TRUE(in_system_folder("C:/Windows/System32/cmd.exe", "C:\\Windows"));
  EXPECT_TRUE(in_system_folder("C:\\Windows\\WinSxS\\amd64_a_31bf\\b.exe", "C:\\Windows"));
  EXPECT_FALSE(in_system_folder("cmd.exe", "C:\\Windows"));
  EXPECT_FALSE(in_system_folder("C:\\Windows\\System32\\", "C:\\Windows")) << "the folder itself";
}

TEST(PublisherChecks, SystemFoldersOfTheSystemRoot) {
  struct Case {
    const char* exe;
    bool inside;
  };
  const Case cases[] = {{R"(C:\Windows\System32\svchost.exe)", true},    {R"(c:/windows/SysWOW64/x.exe)", true},
                        {R"(C:\Windows\WinSxS\amd64_x\y.exe)", true},    {R"(C:\Windows\System32\)", false},
                        {R"(C:\Windows\System32\..\Temp\x.exe)", false}, {R"(C:\Windows\Temp\x.exe)", false},
                        {R"(D:\Windows\System32\x.exe)", false}};
  for (const Case& c : cases) EXPECT_EQ(in_system_folder(c.exe, "C:\\Windows"), c.inside) << c.exe;
}

TEST(PublisherChecks, AChangedOrUnreadableFileLosesItsCachedSigner) {
  FakeFiles fs;
  fs.files["C:\\Apps\\code.exe"] = {{100, 1, 9}, "Microsoft Corporation"};
  fs.files["C:\\Apps\\tool.exe"] = {{50, 1, 10}, "Tool Corp"};
  fs.files["C:\\Apps\\gone.exe"] = {{60, 1, 11}, "Tool Corp"};
  const PublisherProbe probe = fs.probe();
  Signatures signatures;
  for (const char* path : {"C:\\Apps\\code.exe", "C:\\Apps\\tool.exe", "C:\\Apps\\gone.exe"})
    (void)checked_signer(signatures, path, probe);

  fs.files["C:\\Apps\\code.exe"] = {{80, 2, 12}, std::nullopt};  // replaced by unsigned bytes
  fs.files.erase("C:\\Apps\\gone.exe");
  for (const char* path : {"C:\\Apps\\code.exe", "C:\\Apps\\tool.exe", "C:\\Apps\\gone.exe"})
    forget_changed_file(signatures, path, probe);
  EXPECT_EQ(signatures.cache.size(), 1u);
  EXPECT_TRUE(signatures.cache.contains("C:\\Apps\\tool.exe")) << "unchanged";
  EXPECT_EQ(fs.checks["C:\\Apps\\code.exe"], 1) << "only the identity is read";

  (void)checked_signer(signatures, "C:\\Apps\\tool.exe", probe);
  fs.files.erase("C:\\Apps\\tool.exe");
  EXPECT_EQ(checked_signer(signatures, "C:\\Apps\\tool.exe", probe), std::nullopt);
  EXPECT_FALSE(signatures.cache.contains("C:\\Apps\\tool.exe")) << "an unreadable file keeps no signer";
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
