/*
 * Checks pseudonyms against fixed digests, then the lookup built on them. The tests share one
 * counting key and bring in a second key to show that the result depends on it.
 */
#include "state/pseudonym.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace quorv::state {
namespace {

InstallKey counting_key() {
  // Bytes 0x00 to 0x1f in order, so a key byte skipped or swapped would change the digest.
  InstallKey key;
  std::iota(key.begin(), key.end(), std::uint8_t{0});
  return key;
}

// Pinned: these pseudonyms are stored in vaults, so they must never change.
TEST(ProgramPseudonym, PinnedVectors) {
  // The first two names differ only in case and share one pseudonym. The long path has 74 bytes,
  // so its last ten, with the upper-case EXE, are lowered in the second chunk.
  const struct {
    std::string name, pseudonym;
  } cases[] = {
      {"setup.exe", "774cd0e9515eb4b4e6095381989597ac"},
      {"Setup.EXE", "774cd0e9515eb4b4e6095381989597ac"},
      {"", "c1a29f6ae8005619dc65cbd25e63ac20"},
      {"\xC3\x89T\xC3\x89.exe", "5b46584e45651cd6becdb9aa611fbe32"},  // ÉTÉ.exe
      {"\xC4\xB0stanbul.exe", "3270f7a9f1ea683f95892ca7b73fc236"},    // İ lowers to two code points
      // Longer than one 64-byte chunk of the in-place lowering.
      {R"(C:\Program Files\Some Vendor\A Rather Long Folder Name\Bin\Application.EXE)",
       "f86854f50129f387c80962a995bd024b"},
  };
  for (const auto& c : cases) EXPECT_EQ(program_pseudonym(counting_key(), c.name), c.pseudonym) << c.name;
}

TEST(ProgramPseudonym, DependsOnTheKeyAndOnTheLowerCaseName) {
  InstallKey other;
  other.fill(0xff);
  EXPECT_EQ(program_pseudonym(other, "setup.exe"), "02329d27658d6ab7f06cc264a18bda65");
  // Lowering keeps accents, so the two names stay distinct.
  EXPECT_NE(program_pseudonym(counting_key(), "\xC3\xA9t\xC3\xA9.exe"),  // été.exe
            program_pseudonym(counting_key(), "ete.exe"));
}

TEST(IsKnownProgram, LooksUpThePseudonymOfTheName) {
  const InstallKey key = counting_key();
  EXPECT_FALSE(is_known_program({}, key, "setup.exe"));
  EXPECT_FALSE(is_known_program({}, key, ""));
  const std::map<std::string, std::uint32_t> programs{{program_pseudonym(key, "setup.exe"), 4}};
  EXPECT_TRUE(is_known_program(programs, key, "SETUP.exe"));
  EXPECT_FALSE(is_known_program(programs, key, "other.exe"));
  InstallKey other = key;
  // One flipped key bit is enough to lose the entry.
  other[0] ^= 1;
  EXPECT_FALSE(is_known_program(programs, other, "setup.exe"));
}

}  // namespace
}  // namespace quorv::state
