/*
 * Tests the folder judgement on hand-built access lists, so no real folder or account is needed.
 * One table varies the owner, a single added entry or the whole list around a protected starting
 * point. A second test changes which administrator account is passed in for a folder that such an
 * account owns.
 */
#include "guard/folder_access.hpp"

#include <gtest/gtest.h>

namespace quorv::guard {
namespace {

constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticated = "S-1-5-11";
constexpr const char* kCreatorOwner = "S-1-3-0";
constexpr const char* kSomeUser = "S-1-5-21-1004336348-1177238915-682003330-1001";

// Program Files as Windows ships it: full control for the installer service,
// the system and administrators, read and run for users.
std::vector<AccessEntry> program_files() {
  // The creator-owner entry holds a changing right for an untrusted SID and is passed over only
  // because it is inherit-only.
  return {{true, kInstaller, 0x001F01FF, false},      {true, kSystem, 0x001301BF, false},
          {true, kAdministrators, 0x001301BF, false}, {true, kUsers, 0x001200A9, false},
          {true, kCreatorOwner, 0x10000000, true},    {true, kSystem, 0x10000000, true}};
}

TEST(FolderAccess, OnlyAFolderThatOnlyAdministratorsMayChangeIsProtected) {
  // Adds one entry to a fresh list, so that no case sees another's entry.
  auto with = [](AccessEntry extra) {
    auto dacl = program_files();
    dacl.push_back(std::move(extra));
    return dacl;
  };
  // The inherit-only case repeats the 0x0002 entry of the "add files" case with only the flag
  // changed, so the flag alone decides. An empty list grants nothing, while an absent one grants
  // everything.
  const struct {
    const char* what;
    FolderAccess access;
    bool writable;
  } cases[] = {
      {"Program Files", {kInstaller, program_files()}, false},
      {"owned by the administrators", {kAdministrators, program_files()}, false},
      {"users may add files", {kInstaller, with({true, kUsers, 0x0002, false})}, true},
      {"users may add folders", {kInstaller, with({true, kAuthenticated, 0x0004, false})}, true},
      {"a user may modify", {kInstaller, with({true, kSomeUser, 0x001301BF, false})}, true},
      {"users may rewrite the access list", {kInstaller, with({true, kUsers, 0x00040000, false})}, true},
      {"generic write to users", {kInstaller, with({true, kUsers, 0x40000000, false})}, true},
      {"a user's right only for what the folder holds", {kInstaller, with({true, kUsers, 0x0002, true})}, false},
      {"a deny entry is no grant", {kInstaller, with({false, kUsers, 0x001F01FF, false})}, false},
      {"a user owns it", {kSomeUser, program_files()}, true},
      {"no access list", {kAdministrators, std::nullopt}, true},
      {"an empty access list", {kSystem, std::vector<AccessEntry>{}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(writable_by_non_administrators(c.access, std::nullopt), c.writable) << c.what;
}

TEST(FolderAccess, TheInstallingAdministratorsOwnAccountCountsAsAnAdministrator) {
  const std::string admin = "S-1-5-21-1004336348-1177238915-682003330-500";
  // Users get no changing right here, so the verdict hangs on whether the admin SID is trusted,
  // both as owner and in its own entry.
  const std::vector<AccessEntry> own_folder = {
      {true, kSystem, 0x001F01FF, false}, {true, admin, 0x001F01FF, false}, {true, kUsers, 0x001200A9, false}};
  EXPECT_FALSE(writable_by_non_administrators({admin, own_folder}, admin));
  EXPECT_TRUE(writable_by_non_administrators({admin, own_folder}, std::nullopt)) << "not known to be an administrator";
  EXPECT_TRUE(writable_by_non_administrators({admin, own_folder}, kSomeUser)) << "another account";
  // Owner and account are equal here, both empty, and still must not match.
  EXPECT_TRUE(writable_by_non_administrators({"", std::vector<AccessEntry>{}}, std::string())) << "no owner read";
}

}  // namespace
}  // namespace quorv::guard
