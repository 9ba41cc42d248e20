/*
 * Checks what the list of grants takes in and when two identities count as the same. Comparison
 * goes through the identity key, so differences of case are ignored while the grant keeps its
 * first spelling.
 */
#include "responses/grant.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quorv::responses {
namespace {

TEST(RememberIdentity, AppendsOnceWithTheNameAsGiven) {
  std::vector<Grant> grants;
  EXPECT_TRUE(remember_identity(grants, Signed{"Example Corp", "App.EXE"}, "App.EXE"));
  EXPECT_FALSE(remember_identity(grants, Signed{"Example Corp", "App.EXE"}, "App.EXE"));
  EXPECT_FALSE(remember_identity(grants, Signed{"EXAMPLE CORP", "app.exe"}, "app.exe"));  // same key
  // An unsigned program whose digest is only a question mark can still be remembered.
  EXPECT_TRUE(remember_identity(grants, Unsigned{R"(C:\Tools\X.exe)", "?"}, "X.exe"));
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0], (Grant{Signed{"Example Corp", "App.EXE"}, GrantScope::FileWriteBurst, "App.EXE"}));
  EXPECT_EQ(grants[1].label, "X.exe");
}

TEST(RememberIdentity, NeverRemembersInterpretersWhateverTheirCase) {
  std::vector<Grant> grants;
  for (const char* name : {"PowerShell.EXE", "RUBY.exe", "cmd.exe", "InstallUtil.exe"})
    EXPECT_FALSE(remember_identity(grants, Signed{"Microsoft Corporation", name}, name)) << name;
  EXPECT_TRUE(grants.empty());
  // Only the whole name counts.
  EXPECT_TRUE(remember_identity(grants, Unsigned{"c:\\a\\mycmd.exe", "?"}, "mycmd.exe"));
}

// Names are lower-cased before the comparison, so an entry with a capital could never match. Too
// few initialisers would leave empty entries in the array, which the check of the ending catches.
TEST(InterpreterNames, TwentyFiveDistinctLowerCaseNames) {
  const std::set<std::string_view> distinct(INTERPRETER_NAMES.begin(), INTERPRETER_NAMES.end());
  EXPECT_EQ(distinct.size(), 25u);
  for (const auto name : INTERPRETER_NAMES) {
    EXPECT_TRUE(name.ends_with(".exe")) << name;
    for (const char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
  }
}

TEST(IdentityListContains, ComparesIdentityKeys) {
  const std::vector<Grant> grants = {
      {Signed{"Example Corp", "App.exe"}, GrantScope::FileWriteBurst, "App.exe"},
      {Unsigned{R"(C:\Tools\X.exe)", "0123456789abcdef"}, GrantScope::FileWriteBurst, "X.exe"},
  };
  EXPECT_TRUE(identity_list_contains(grants, Signed{"Example Corp", "APP.EXE"}));
  EXPECT_TRUE(identity_list_contains(grants, Unsigned{R"(c:\tools\x.EXE)", "0123456789abcdef"}));
  // The same path with another digest is another version of the program, so the grant does not
  // cover it.
  EXPECT_FALSE(identity_list_contains(grants, Unsigned{R"(C:\Tools\X.exe)", "fedcba9876543210"}));
  // Equal texts under the other kind of identity do not match either.
  EXPECT_FALSE(identity_list_contains(grants, Unsigned{"Example Corp", "App.exe"}));
  EXPECT_FALSE(identity_list_contains({}, Signed{"a", "b"}));
}

}  // namespace
}  // namespace quorv::responses
