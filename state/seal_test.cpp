/*
 * Compares seals with reference values, then checks that verification fails once the data, the
 * seal or the key has changed.
 */
#include "state/seal.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "sys/sha256.hpp"

namespace quorv::state {
namespace {

InstallKey counting_key() {
  InstallKey key;
  std::iota(key.begin(), key.end(), std::uint8_t{0});
  return key;
}

// Reference values from an independent HMAC-SHA256 over "coffre" + data.
TEST(Seal, MatchesHmacSha256OverLabelAndData) {
  EXPECT_EQ(sys::to_hex(compute_seal(counting_key(), R"({"a":1})")),
            "5c63584496f9ae1a927532ccbf4478136fbb4d39959c781d1f2c84f32564485b");
  EXPECT_EQ(sys::to_hex(compute_seal(InstallKey{}, "")),
            "4235cbf905700b1c6db2b6bb161f9da1d1c3f7f385a8c8c918875069d1f61bcc");
}

TEST(Seal, VerifyRejectsAnyChangedByteOfDataOrSeal) {
  const InstallKey key = counting_key();
  const std::string data = R"({"sessions":3})";
  const Seal seal = compute_seal(key, data);
  EXPECT_TRUE(verify_seal(key, data, seal));
  // The first and last bytes, so a comparison that stopped short of byte 31 would be caught.
  for (const std::size_t at : {std::size_t{0}, std::size_t{31}}) {
    Seal altered = seal;
    altered[at] ^= 0x01;
    EXPECT_FALSE(verify_seal(key, data, altered)) << at;
  }
  EXPECT_FALSE(verify_seal(key, R"({"sessions":4})", seal));
  InstallKey other = key;
  // One flipped bit in the key must also refuse the seal, though data and seal are intact.
  other[5] ^= 0x80;
  EXPECT_FALSE(verify_seal(other, data, seal));
}

}  // namespace
}  // namespace quorv::state
