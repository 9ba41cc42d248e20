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

// A file system whose files the test replaces, and a reader that counts its
// readings and signer checks.
struct FakeFile {
  FileIdentity identity;
  std::optional<std::string> signer;
  std::string content = "signed bytes";
};
struct FakeFiles {
  std::map<std::string, FakeFile> files;
  std::map<std::string, int> readings;
  std::map<std::string, int> checks;
  PublisherProbe probe() {
    return {.read_file = [this](std::string_view path, bool signer_check) -> std::optional<FileReading> {
      ++readings[std::string(path)];
      const auto f = files.find(std::string(path));
      if (f == files.end()) return std::nullopt;
      FileReading reading{f->second.identity, sys::sha256(f->second.content), std::nullopt};
      if (signer_check) {
        ++checks[std::string(path)];
        reading.signer = f->second.signer;
      }
      return reading;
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

TEST(PublisherChecks, ACachedSignerHoldsOnlyWhileAReadingFindsTheSameContent) {
  const std::string svchost = "C:\\Windows\\System32\\svchost.exe";
  FakeFiles fs;
  fs.files[svchost] = {{100, 1, 9}, "Microsoft Windows"};
  const PublisherProbe probe = fs.probe();
  Signatures signatures;
  signatures.round = 1;
  signatures.pending = {"C:\\a.exe", svchost, "C:\\b.exe"};

  EXPECT_TRUE(is_microsoft_signed(signatures, svchost, probe));
  EXPECT_EQ(signatures.pending, (std::vector<std::string>{"C:\\a.exe", "C:\\b.exe"})) << "left the queue in order";
  EXPECT_TRUE(is_microsoft_signed(signatures, svchost, probe));
  EXPECT_EQ(fs.readings[svchost], 1) << "read once a round";
  signatures.round = 2;
  EXPECT_TRUE(is_microsoft_signed(signatures, svchost, probe));
  EXPECT_EQ(fs.readings[svchost], 2) << "read again in a later round";
  EXPECT_EQ(fs.checks[svchost], 1) << "the same content keeps its signer";
  EXPECT_EQ(read_since(signatures, svchost, 2), &signatures.cache.at(svchost));
  EXPECT_EQ(read_since(signatures, svchost, 3), nullptr);

  struct Change {
    const char* what;
    FakeFile file;
    bool microsoft;
  };
  const Change changes[] = {
      {"other bytes of the same size, times put back", {{100, 1, 9}, std::nullopt, "unsigned bytes"}, false},
      {"signed bytes again", {{100, 1, 9}, "Microsoft Windows"}, true},
      {"another program at the path", {{100, 2, 9}, "Evil Ltd"}, false},
      {"another file", {{100, 2, 11}, "Microsoft Windows"}, true},
  };
  int checks = 1;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ++signatures.round;
    fs.files[svchost] = change.file;
    EXPECT_EQ(is_microsoft_signed(signatures, svchost, probe), change.microsoft);
    EXPECT_EQ(fs.checks[svchost], ++checks);
  }

  ++signatures.round;
  fs.files.erase(svchost);
  EXPECT_FALSE(is_microsoft_signed(signatures, svchost, probe));
  EXPECT_FALSE(signatures.cache.contains(svchost)) << "an unreadable file keeps no signer";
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

TEST(PublisherChecks, AFileThatCannotBeReadLeavesTheQueueUnchecked) {
  FakeFiles fs;
  const PublisherProbe probe = fs.probe();
  Signatures signatures;
  signatures.pending = {"C:\\a.exe", "C:\\gone.exe", "C:\\b.exe"};
  EXPECT_EQ(checked_signer(signatures, "C:\\gone.exe", probe), std::nullopt);
  EXPECT_EQ(signatures.pending, (std::vector<std::string>{"C:\\a.exe", "C:\\b.exe"}));
  EXPECT_TRUE(signatures.cache.empty());
}

}  // namespace
}  // namespace quorv::organs
