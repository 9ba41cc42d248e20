/*
 * Checks digests against known values, and the incremental class against the one-shot function.
 */
#include "sys/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorv::sys {
namespace {

TEST(Sha256, KnownVectors) {
  EXPECT_EQ(to_hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, IncrementalMatchesOneShot) {
  const std::string text(100000, 'q');
  Sha256 hash;
  // Seven bytes leave SHA-256's 64-byte block partly filled, so the second update must carry on
  // from buffered input.
  hash.update(std::string_view(text).substr(0, 7));
  hash.update(std::string_view(text).substr(7));
  EXPECT_EQ(hash.finish(), sha256(text));
}

}  // namespace
}  // namespace quorv::sys
