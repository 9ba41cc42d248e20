/*
 * Checks the key derivation against known answers and the random source for differing output.
 */
#include "sys/pbkdf2.hpp"

#include <gtest/gtest.h>

namespace quorv::sys {
namespace {

// Views the text's bytes without copying them, so the text must outlive the span; the literals
// used below do.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Pbkdf2Sha256, MatchesPublishedVectors) {
  // The first three rows differ only in iterations, so an ignored count would show. The fourth has
  // a 36-byte salt, longer than one digest, with a 24-byte password.
  const struct {
    std::string_view password;
    std::string_view salt;
    std::uint32_t iterations;
    std::string_view key;  // the first 32 bytes
  } cases[] = {
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"},
      {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
  };
  for (const auto& c : cases) {
    const auto key = pbkdf2_sha256(c.password, bytes(c.salt), c.iterations);
    // Stops here on failure, before a result without a key is dereferenced.
    ASSERT_TRUE(key) << c.password;
    EXPECT_EQ(to_hex(*key), c.key) << c.password << " " << c.iterations;
  }
}

TEST(RandomBytes, FillsTheBuffer) {
  std::array<std::uint8_t, 32> a{};
  std::array<std::uint8_t, 32> b{};
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  // Both buffers start as zeros, so a call that reports success without writing fails here as
  // well.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quorv::sys
