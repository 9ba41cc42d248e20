/*
 * Pins the exact text of identity keys, for signed and unsigned programs, including names whose
 * lower case lies outside ASCII.
 */
#include "responses/identity.hpp"

#include <gtest/gtest.h>

namespace quorv::responses {
namespace {

TEST(IdentityKey, LowerCasesNamesButNotTheStoredIdentityNorTheDigest) {
  const Identity signed_identity = Signed{"Example Corp", "App.EXE"};
  EXPECT_EQ(identity_key(signed_identity), "s:example corp|app.exe");
  // Building the key leaves the identity as it was read, so its original spelling can still be
  // displayed.
  EXPECT_EQ(std::get<Signed>(signed_identity), (Signed{"Example Corp", "App.EXE"}));

  const struct {
    Identity identity;
    std::string key;
  } cases[] = {
      {Unsigned{R"(C:\Tools\X.exe)", "?"}, R"(u:c:\tools\x.exe|?)"},
      {Unsigned{R"(C:\Tools\X.exe)", "0123456789abcdef"}, R"(u:c:\tools\x.exe|0123456789abcdef)"},
      {Unsigned{"C:\\\xC3\x89T\xC3\x89\\A.exe", "?"}, "u:c:\\\xC3\xA9t\xC3\xA9\\a.exe|?"},  // ÉTÉ: full Unicode mapping
      {Signed{"\xC4\xB0NC", "a"}, "s:i\xCC\x87nc|a"},  // İ lowers to two code points
      {Signed{"", ""}, "s:|"},
  };
  for (const auto& c : cases) EXPECT_EQ(identity_key(c.identity), c.key);
}

TEST(IdentityKey, SignedAndUnsignedNeverShareAKey) {
  // With the same two texts the keys are "s:a|b" and "u:a|b": the prefix alone keeps them apart.
  EXPECT_NE(identity_key(Signed{"a", "b"}), identity_key(Unsigned{"a", "b"}));
}

}  // namespace
}  // namespace quorv::responses
