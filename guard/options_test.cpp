/*
 * Pins down the command-line rules: which option wins, which arguments it takes, and which numbers
 * and languages are accepted. Most cases go through must_select, then one helper from options.cpp.
 */
#include "guard/options.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "guard/decimal.hpp"

namespace quorv::guard {
namespace {

// EXPECT is used because ASSERT needs a void function. If nothing is selected the test fails, yet
// goes on with Version as a stand-by value.
SelectedOption must_select(std::vector<std::string> args) {
  auto selected = select_option(args);
  EXPECT_TRUE(selected.has_value());
  return selected.value_or(SelectedOption{Option::Version, std::nullopt});
}

TEST(Options, TableOrderWinsOverLineOrder) {
  EXPECT_EQ(must_select({"--sonde", "--version"}).option, Option::Version);
  EXPECT_EQ(must_select({"--installe", "--version"}).option, Option::Version);
  EXPECT_EQ(must_select({"--arrete", "--retire"}).option, Option::Retire);
  EXPECT_EQ(must_select({"x", "--verifie", "y"}).option, Option::Verify);
}

// Near misses: wrong case, a cut name, an added suffix, a single dash. None may select anything.
TEST(Options, ExactCaseSensitiveNamesOnly) {
  for (const char* arg : {"--VERSION", "--vers", "--version=1", "-version", "--versionx", "--verif", "--verifi"})
    EXPECT_FALSE(select_option(std::vector<std::string>{arg}).has_value()) << arg;
  EXPECT_FALSE(select_option({}).has_value());
}

TEST(Options, VerifyFolder) {
  EXPECT_EQ(verify_folder(must_select({"--verify"})), ".");
  // The next argument is taken as the folder even when it is itself an option name.
  EXPECT_EQ(verify_folder(must_select({"--verify", "--bilan"})), "--bilan");
  // Both spellings are tried on each argument in turn, so the earlier "--verifie" supplies the
  // folder.
  EXPECT_EQ(verify_folder(must_select({"--verifie", "D:\\dossier", "--verify", "autre"})), "D:\\dossier");
  // The language asked for follows the folder.
  EXPECT_EQ(verify_language(must_select({"--verify", "copie", "en"})), "en");
  EXPECT_EQ(verify_language(must_select({"--verify", "copie"})), std::nullopt);
  EXPECT_EQ(verify_language(must_select({"--verify"})), std::nullopt);
}

// A leading plus and leading zeros are accepted. One above UINT64_MAX gives none instead of
// wrapping to 0.
TEST(Options, BilanCount) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {{"--bilan"}, std::nullopt},
      {{"--bilan", "abc"}, std::nullopt},
      {{"--bilan", "+12"}, 12},
      {{"--bilan", "-3"}, std::nullopt},
      {{"--bilan", "+"}, std::nullopt},
      {{"--bilan", "18446744073709551615"}, UINT64_MAX},
      {{"--bilan", "18446744073709551616"}, std::nullopt},
      {{"--bilan", "007"}, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(bilan_count(must_select(c.args)), c.count) << c.args.back();
}

TEST(Options, MitreLanguage) {
  EXPECT_EQ(mitre_language(must_select({"--mitre"})), "en");
  // Codes are case-sensitive, and an unknown one gives English, not an error.
  EXPECT_EQ(mitre_language(must_select({"--mitre", "FR"})), "en");
  EXPECT_EQ(mitre_language(must_select({"--mitre", "it"})), "en");
  EXPECT_EQ(mitre_language(must_select({"--mitre", "fr"})), "fr");
  EXPECT_EQ(mitre_language(must_select({"--mitre", "ja"})), "ja");
}

TEST(Options, ConsoleDecision) {
  EXPECT_FALSE(wants_console(std::vector<std::string>{"-x", "version", "-"}));
  EXPECT_TRUE(wants_console(std::vector<std::string>{"--"}));
  // The background option counts even though select_option would choose "--version" here.
  EXPECT_TRUE(has_background_option(std::vector<std::string>{"--version", "--installe"}));
  EXPECT_FALSE(has_background_option(std::vector<std::string>{"--retirer"}));
}

// The whole text must be digits after at most one plus: spaces, hex and trailing letters are
// refused.
TEST(Decimal, PlainUnsignedNumbersOnly) {
  EXPECT_EQ(parse_plain_u64("90"), 90u);
  EXPECT_EQ(parse_plain_u64("+0"), 0u);
  for (const char* bad : {"", "+", "-", "-1", "12a", " 1", "1 ", "0x10", "++1"})
    EXPECT_FALSE(parse_plain_u64(bad).has_value()) << bad;
}

}  // namespace
}  // namespace quorv::guard
