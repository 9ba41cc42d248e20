#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <windows.h>

#include <expected>
#include <functional>
#include <iostream>
#include <sstream>

#include "journal/bilan.hpp"
#include "journal/journal_folder.hpp"
#include "journal/test_support.hpp"
#include "tests/support/symbolic_link.hpp"

namespace quorv::journal {
namespace {

using quorv::testing::SymbolicLink;
using testing::TempFolder;

// Sets ProgramData for the test's duration.
class ProgramDataVariable {
 public:
  explicit ProgramDataVariable(const std::filesystem::path& value) {
    wchar_t old[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"ProgramData", old, MAX_PATH);
    if (n > 0 && n < MAX_PATH) old_ = std::wstring(old, n);
    SetEnvironmentVariableW(L"ProgramData", value.c_str());
  }
  ~ProgramDataVariable() { SetEnvironmentVariableW(L"ProgramData", old_ ? old_->c_str() : nullptr); }

 private:
  std::optional<std::wstring> old_;
};

struct FolderSecurity {
  std::wstring owner;  // as SDDL, e.g. "SY"
  std::wstring dacl;   // as SDDL
};

FolderSecurity security_of(const std::filesystem::path& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  FolderSecurity out;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return out;
  wchar_t* text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
    const std::wstring sddl(text);
    LocalFree(text);
    const std::size_t d = sddl.find(L"D:");
    out.owner = sddl.substr(2, d - 2);
    out.dacl = sddl.substr(d);
  }
  LocalFree(descriptor);
  return out;
}

constexpr const wchar_t* kRule = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";

void expect_protected(const std::filesystem::path& folder) {
  const FolderSecurity security = security_of(folder);
  EXPECT_TRUE(security.owner == L"SY" || security.owner == L"BA") << folder;
  // The system writes generic rights back as the file-specific ones.
  EXPECT_TRUE(security.dacl == kRule || security.dacl == L"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GR;;;BU)")
      << std::filesystem::path(security.dacl);
}

bool set_dacl(const std::filesystem::path& folder, const wchar_t* sddl, SECURITY_INFORMATION extra = 0) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) return false;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring path = folder.wstring();
  const DWORD result = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | extra, nullptr,
                                             nullptr, dacl, nullptr);
  LocalFree(descriptor);
  return result == ERROR_SUCCESS;
}

// Wine here keeps no access lists on files: it makes them up from the Unix
// file mode, so what the guard sets cannot be read back.
bool file_access_lists_are_kept() {
  TempFolder probe;
  return set_dacl(probe.path(), L"D:P(A;OICI;FA;;;SY)", PROTECTED_DACL_SECURITY_INFORMATION) &&
         security_of(probe.path()).dacl == L"D:P(A;OICI;FA;;;SY)";
}

TEST(JournalDir, CreatedUnderProgramData) {
  TempFolder base;
  ProgramDataVariable variable(base.path());
  const std::optional<std::filesystem::path> folder = journal_dir();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, base.path() / L"Quorvane" / L"journal");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  EXPECT_EQ(journal_dir(), folder);
}

TEST(JournalDir, FoldersGetTheProtectedAccessList) {
  if (!file_access_lists_are_kept()) GTEST_SKIP() << "file access lists are not kept on this system";
  TempFolder base;
  ProgramDataVariable variable(base.path());
  const std::optional<std::filesystem::path> folder = journal_dir();
  ASSERT_TRUE(folder);
  expect_protected(base.path() / L"Quorvane");
  expect_protected(*folder);

  // A changed access list is put back at the next call.
  ASSERT_TRUE(set_dacl(*folder, L"D:(A;OICI;GA;;;WD)"));
  ASSERT_EQ(journal_dir(), folder);
  expect_protected(*folder);
}

TEST(JournalDir, RefusesAFileOrALinkInPlaceOfTheFolder) {
  TempFolder base;
  ProgramDataVariable variable(base.path());
  testing::write_bytes(base.path() / L"Quorvane", "not a folder");
  EXPECT_FALSE(journal_dir());
  std::filesystem::remove(base.path() / L"Quorvane");

  TempFolder elsewhere;
  std::filesystem::create_directories(elsewhere.path() / L"journal");
  const auto link = SymbolicLink::to_folder(elsewhere.path(), base.path() / L"Quorvane");
  if (!link) GTEST_SKIP() << link.error();
  EXPECT_FALSE(journal_dir());
}

// What stands where the console looks for the journal: nothing is no journal
// yet; a link, a junction or a file is a folder it cannot read, and says why.
// The look-up creates nothing.
TEST(FindJournalDir, NothingIsNoJournalAndWhatCannotBeReadSaysWhy) {
  TempFolder elsewhere;
  using Link = std::optional<SymbolicLink>;
  const struct Case {
    const char* name;
    // Puts it in place of the journal folder; why this system cannot, or nothing.
    std::function<std::optional<std::string>(const std::filesystem::path& journal, Link& link)> make;
    bool found;                           // the folder is found
    std::optional<std::string_view> why;  // else why it cannot be read, if it is there
  } cases[] = {
      {"nothing", [](const std::filesystem::path&, Link&) { return std::nullopt; }, false, std::nullopt},
      {"a folder",
       [](const std::filesystem::path& journal, Link&) {
         std::filesystem::create_directories(journal);
         return std::nullopt;
       },
       true, std::nullopt},
      {"a file",
       [](const std::filesystem::path& journal, Link&) {
         std::filesystem::create_directories(journal.parent_path());
         testing::write_bytes(journal, "not a folder");
         return std::nullopt;
       },
       false, kJournalFolderNotAFolder},
      {"a link to another folder",
       [&](const std::filesystem::path& journal, Link& link) -> std::optional<std::string> {
         std::filesystem::create_directories(journal.parent_path());
         auto made = SymbolicLink::to_folder(elsewhere.path(), journal);
         if (!made) return made.error();
         link.emplace(std::move(*made));
         return std::nullopt;
       },
       false, kJournalFolderIsLink},
      // The product folder is looked at as the journal folder is: through a
      // link there, another folder's journal would pass for the guard's.
      {"a file in place of the product folder",
       [](const std::filesystem::path& journal, Link&) {
         testing::write_bytes(journal.parent_path(), "not a folder");
         return std::nullopt;
       },
       false, kJournalFolderNotAFolder},
      {"the product folder a link to a folder holding a journal",
       [&](const std::filesystem::path& journal, Link& link) -> std::optional<std::string> {
         std::filesystem::create_directories(elsewhere.path() / L"journal");
         testing::write_bytes(elsewhere.path() / L"journal" / L"journal.jsonl", "");
         auto made = SymbolicLink::to_folder(elsewhere.path(), journal.parent_path());
         if (!made) return made.error();
         link.emplace(std::move(*made));
         return std::nullopt;
       },
       false, kJournalFolderIsLink},
  };
  for (const Case& c : cases) {
    TempFolder base;
    const std::filesystem::path journal = base.path() / L"Quorvane" / L"journal";
    Link link;
    if (const std::optional<std::string> cannot = c.make(journal, link)) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << *cannot << "\n";
      continue;
    }
    const FoundJournalDir expected = c.why ? FoundJournalDir(std::unexpected(std::string(*c.why)))
                                           : FoundJournalDir(c.found ? std::optional(journal) : std::nullopt);
    EXPECT_EQ(find_journal_dir_under(base.path()), expected) << c.name;
    if (!c.found && !c.why) EXPECT_FALSE(std::filesystem::exists(journal.parent_path())) << c.name;
  }
}

// The console takes the ProgramData known folder, never the variable that
// whoever starts it can set.
TEST(FindJournalDir, LooksUnderTheKnownFolderNotTheVariable) {
  TempFolder decoy;
  std::filesystem::create_directories(decoy.path() / L"Quorvane" / L"journal");
  ProgramDataVariable variable(decoy.path());
  EXPECT_NE(find_journal_dir().value_or(std::nullopt), decoy.path() / L"Quorvane" / L"journal");
}

TEST(RunBilanTool, ReadsTheGuardsJournalFolder) {
  TempFolder base;
  std::ostringstream out;
  {
    // A base folder that cannot be made: there is no journal folder.
    testing::write_bytes(base.path() / L"file", "");
    ProgramDataVariable variable(base.path() / L"file" / L"ProgramData");
    EXPECT_EQ(run_bilan_tool(std::nullopt, out), 1);
    EXPECT_EQ(out.str(), "journal indisponible : aucun repertoire.\n");
  }
  ProgramDataVariable variable(base.path());
  const std::filesystem::path journal = base.path() / L"Quorvane" / L"journal";
  std::filesystem::create_directories(journal);
  std::filesystem::copy_file(testing::testdata("bilan_single/journal.jsonl"), journal / L"journal.jsonl");
  out.str("");
  EXPECT_EQ(run_bilan_tool(std::nullopt, out), 0);
  EXPECT_EQ(out.str(), testing::read_bytes(testing::testdata("bilan_single.txt")));
}

}  // namespace
}  // namespace quorv::journal
