/*
 * Checks language selection, then text lookup with its fallbacks and placeholder filling. The
 * lookups run on a small catalogue parsed from a literal, or on an empty one, by calling lookup_in
 * directly, so the expectations do not depend on the packed texts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "textes/catalogue.hpp"
#include "textes/catalogue_parser.hpp"

namespace quorv::textes {
namespace {

TEST(NormalizeLanguage, OnlyTheSevenExactCodes) {
  for (std::string_view code : {"en", "fr", "de", "es", "pt", "zh", "ja"}) EXPECT_EQ(normalize_language(code), code);
  // Near misses fall back to English because the match is exact: neither case, region suffix nor
  // surrounding space is forgiven. Locale strings have to go through language_of_locale first.
  for (std::string_view code : {"", "FR", "fr-FR", "fr_FR", "f", "fra", "ko", " en", "en "}) {
    EXPECT_EQ(normalize_language(code), "en") << code;
  }
}

TEST(LanguageOfLocale, TheFirstTwoLettersWhenTheyNameOneOfTheSeven) {
  const struct {
    std::string_view locale;
    std::string_view language;
  } cases[] = {{"fr-FR", "fr"}, {"zh-Hans-CN", "zh"}, {"PT-br", "pt"}, {"ja", "ja"}, {"de-CH", "de"},
               {"ko-KR", "en"}, {"fil-PH", "en"},     {"e", "en"},     {"", "en"},   {"es_419", "es"}};
  // Only the first two characters count, lowered in case: "PT-br" becomes "pt", while "fil-PH" is
  // cut to "fi", which is not among the seven.
  for (const auto& c : cases) EXPECT_EQ(language_of_locale(c.locale), c.language) << c.locale;
}

const TextCatalogue& fixture() {
  // Parsed once and shared by the cases. It has blocks for en and fr only, and k.english_only is
  // left out of fr, so both kinds of fallback can be reached.
  static const TextCatalogue catalogue = parse_catalogue_text(
      "  en: {\n"
      "    \"k.plain\": \"Plain\",\n"
      "    \"k.english_only\": \"Only in English {0}\",\n"
      "    \"k.twice\": \"{0} and {0}\",\n"
      "    \"k.chain\": \"{0}/{1}\",\n"
      "    \"k.three\": \"{0} {1} {2}\"\n"
      "  },\n"
      "  fr: {\n"
      "    \"k.plain\": \"Simple\",\n"
      "    \"k.twice\": \"{0} et {0}\",\n"
      "    \"k.chain\": \"{0}/{1}\",\n"
      "    \"k.three\": \"{0} {1} {2}\"\n"
      "  }\n");
  return catalogue;
}

TEST(LookupIn, FallbacksAndPlaceholders) {
  using Args = std::vector<std::string_view>;
  struct Case {
    const char* language;
    const char* key;
    Args args;
    const char* expected;
  };
  // In the chained case the first pass turns "{0}/{1}" into "{1}/{1}", and the second fills both
  // with "y". "FR" yields the English text, not "Simple", since lookup_in does not lower the case.
  const Case cases[] = {
      {"fr", "k.plain", {}, "Simple"},
      {"FR", "k.plain", {}, "Plain"},
      {"fr-FR", "k.plain", {}, "Plain"},
      {"", "k.plain", {}, "Plain"},
      {"ja", "k.plain", {}, "Plain"},                        // a language without a block
      {"fr", "k.english_only", {"x"}, "Only in English x"},  // a key missing in fr
      {"fr", "k.nowhere", {}, "k.nowhere"},                  // a key missing everywhere
      {"fr", "k.nowhere.{0}", {"v"}, "k.nowhere.v"},         // the key still gets its arguments
      {"fr", "k.twice", {"a"}, "a et a"},                    // every occurrence
      {"en", "k.chain", {"{1}", "y"}, "y/y"},                // later passes fill earlier arguments
      {"en", "k.three", {"a", "b"}, "a b {2}"},              // a missing argument leaves its placeholder
      {"en", "k.plain", {"extra", "more"}, "Plain"},         // extra arguments are ignored
      {"en", "k.chain", {"$&", "\\1"}, "$&/\\1"},            // values go in as they read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup_in(fixture(), c.language, c.key, c.args), c.expected) << c.language << " " << c.key;
  }
}

TEST(LookupIn, EmptyCatalogueGivesTheKeyWithItsArguments) {
  // With no blocks at all, even the English search fails, so the key serves as the text and its
  // {0} is still filled.
  const TextCatalogue empty;
  const std::string_view args[] = {"7"};
  EXPECT_EQ(lookup_in(empty, "fr", "event.gap.{0}", args), "event.gap.7");
}

}  // namespace
}  // namespace quorv::textes
