#include "sys/unicode_lower.hpp"

#include <gtest/gtest.h>

namespace quorv::sys {
namespace {

TEST(UnicodeLower, FullMapping) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Setup.EXE", "setup.exe"},
      {"\xC3\x89T\xC3\x89.exe", "\xC3\xA9t\xC3\xA9.exe"},        // ÉTÉ
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                   // İ maps to two code points
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret capital, beyond the BMP
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case
      {"", ""},
      // Capital sigma at a word's end is the final sigma, elsewhere the medial one.
      {"\xCE\x9F\xCE\xA3\xCE\x91\xCE\xA3 1.exe", "\xCE\xBF\xCF\x83\xCE\xB1\xCF\x82 1.exe"},  // ΟΣΑΣ 1.exe
      {"\xCE\x9F\xCE\xA3\xCE\x91\xCE\xA3.exe", "\xCE\xBF\xCF\x83\xCE\xB1\xCF\x83.exe"},      // the full stop is skipped
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                              // ΣΑ: nothing before it
      {"\xCE\xA3", "\xCF\x83"},                                                              // Σ alone
      {"\xCE\x91\xCE\xA3\xCC\x81 x", "\xCE\xB1\xCF\x82\xCC\x81 x"},  // ΑΣ́: the mark after it is skipped
      {"\xCE\x91'\xCE\xA3\xCE\x91", "\xCE\xB1'\xCF\x83\xCE\xB1"},    // Α'ΣΑ: a letter follows the sign
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorv::sys
