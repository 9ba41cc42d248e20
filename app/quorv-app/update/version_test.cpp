/*
 * Pins down how version texts are read and ordered, and what the base64url decoder accepts,
 * through tables of inputs with their expected results.
 */
#include "app/quorv-app/update/version.hpp"

#include <gtest/gtest.h>

#include "app/quorv-app/update/base64url.hpp"

namespace quorv::update {
namespace {

TEST(Version, ParsesLeadingDigitsOfThreeParts) {
  // 18446744073709551615 is the largest 64-bit value and is kept; the next number up overflows and
  // counts as 0 without disturbing the 7 after it.
  const struct {
    const char* text;
    VersionTriple expected;
  } cases[] = {
      {"1.0.5", {1, 0, 5}},      {"2", {2, 0, 0}},
      {"1.2.3-beta", {1, 2, 3}}, {"01.002.0003", {1, 2, 3}},
      {"v1.2.3", {0, 2, 3}},     {"", {0, 0, 0}},
      {"1.2.3.4", {1, 2, 3}},    {"18446744073709551615.18446744073709551616.7", {18446744073709551615u, 0, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
}

TEST(Version, ComparesNumbersNotText) {
  // Compared as text, "1.0.10" would come before "1.0.9", because '1' sorts below '9'.
  EXPECT_EQ(compare_versions("1.0.10", "1.0.9"), 1);
  EXPECT_EQ(compare_versions("1.0.5", "1.0.05"), 0);
  EXPECT_EQ(compare_versions("1.9.9", "2"), -1);
}

TEST(Base64Url, Decoding) {
  // Three characters carry 18 bits: "aGk" gives the 16 bits of "hi" and two spare ones. In "-_8"
  // the values 62, 63 and 60 join into the bytes fb and ff.
  const struct {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {"aGk", "hi"},        // leftover bits dropped
      {"aGk=", "hi"},       // padding optional
      {"aGk=!!", "hi"},     // nothing after "=" counts
      {"-_8", "\xfb\xff"},  // the URL-safe characters
      {"", ""},
      {"aG+k", std::nullopt},
      {"aG/k", std::nullopt},
      {"aG k", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64url(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quorv::update
