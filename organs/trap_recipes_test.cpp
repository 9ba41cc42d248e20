#include "organs/trap_recipes.hpp"

#include <gtest/gtest.h>

#include "sys/sha256.hpp"

namespace quorv::organs {
namespace {

// Names and contents are how a later run and --retire recognise the traps of
// an installation: these vectors must hold in every version.
state::InstallKey fixed_key() {
  state::InstallKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

TEST(TrapRecipes, CanaryGoldenVectors) {
  struct Case {
    std::uint64_t folder, index;
    const char* name;
    std::size_t length;
    const char* digest;
  };
  const Case cases[] = {
      {0, 0, "0cd722516554e.docx", 10144, "1c2a28e7ce5d6c1b987dbeae868e61f78477a9ba7cd01bcaf57992600060e634"},
      {0, 1, "z72d7f5a94e94.xlsx", 2304, "1eedaceb1766f847e2f8569bbfba266816f2b76a2815dddba4ad4798a2539b07"},
      {1, 0, "z7f3be286372f.pdf", 2784, "eeeff9f9401bb7a8106f54d7020a3cb124c06804963a9ccd7bdbea3f186467e8"},
      {1, 1, "0ac70c2d98501.jpg", 7456, "ab5b1e6db3fe9bbe3bbbcdbcbce567f9e8bffe3a6de3ff605a40c8242b11d7fb"},
      {2, 0, "006624e821ff2.jpg", 2368, "243e0758984ff90992b086ca6dfce919b0ee1e5720ad33c121d486dd8c125086"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canary_name(fixed_key(), c.folder, c.index), c.name);
    const std::string content = canary_content(fixed_key(), c.folder, c.index);
    EXPECT_EQ(content.size(), c.length) << c.name;
    EXPECT_EQ(sys::to_hex(sys::sha256(content)), c.digest) << c.name;
    EXPECT_EQ(content.substr(0, 4), "PK\x03\x04") << c.name;
  }
}

TEST(TrapRecipes, DecoyGoldenVectors) {
  struct Case {
    std::uint64_t n;
    const char* name;
    std::string_view signature;
    std::size_t length;
    const char* digest;
  };
  const Case cases[] = {
      {0, "wallet.dat", std::string_view("\0\0\0\0\x62\x31\x05\0", 8), 1768,
       "e74c724c08ade9b8c26ee77bad815ab0b3578f3509454c0401728b57ee5963be"},
      {1, "372dea6d5f.kdbx", "\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5", 3172,
       "924420516b6d7b85d501a45ec1a29705ef83c3751ce2f76780a16fa4f54c9a7b"},
      {2, "Login Data", std::string_view("SQLite format 3\0", 16), 3352,
       "3f351b1b47ce7f56e93d844623ada39bdc558f5e340d0e2c7c577893ecc22810"},
      {3, "id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n", 1564,
       "e901c832f16b6e04c1620ffe16c38d1ad985c2551cd6ae1dc2cbf578bab0f728"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decoy_name(fixed_key(), c.n), c.name);
    const std::string content = leurre_content(static_cast<std::uint8_t>(c.n & 3), fixed_key(), c.n);
    EXPECT_EQ(content.size(), c.length) << c.name;
    EXPECT_TRUE(content.starts_with(c.signature)) << c.name;
    EXPECT_EQ(sys::to_hex(sys::sha256(content)), c.digest) << c.name;
  }
}

TEST(TrapRecipes, TheKindChangesOnlyTheSignature) {
  const std::string wallet = leurre_content(0, fixed_key(), 7);
  const std::string logins = leurre_content(2, fixed_key(), 7);
  ASSERT_EQ(wallet.size(), logins.size());
  // The same chain follows each signature (8 and 16 bytes long).
  EXPECT_TRUE(wallet.substr(8, wallet.size() - 16) == logins.substr(16));
  EXPECT_NE(leurre_content(0, fixed_key(), 8), wallet);
}

}  // namespace
}  // namespace quorv::organs
