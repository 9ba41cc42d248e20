/*
 * Gives short catalogue texts to the parser and looks up what it kept: a whole file laid out like
 * the page's script, a table of rules with one small text each, and blocks that hold no pair.
 * Lookups go through a helper that turns a missing entry into a marker, so kept and ignored lines
 * are compared in the same way.
 */
#include "textes/catalogue_parser.hpp"

#include <gtest/gtest.h>

namespace quorv::textes {
namespace {

// The marker stands for a missing language as well as a missing key, so a test that must tell them
// apart looks at the languages map itself.
std::string text_of(const TextCatalogue& catalogue, std::string_view language, std::string_view key) {
  const std::string* text = catalogue.find(language, key);
  return text != nullptr ? *text : "<none>";
}

// The sample mixes both line endings and goes on after the blocks with the page's own code, which
// the parser meets while the French block still counts as open.
TEST(CatalogueParser, ReadsTheFileLayout) {
  const TextCatalogue catalogue = parse_catalogue_text(
      "// Textes en sept langues.\n"
      "const I18N = {\n"
      "\n"
      "  en: {\n"
      "    \"doc.v_missing\": \"INCOMPLETE FOLDER: {0} is missing.\",\n"
      "    \"doc.v_title\": \"line\\none \\u00e9 \\\"q\\\"\"\n"
      "  },\n"
      "\n"
      "  fr: {\r\n"
      "    \"doc.v_missing\": \"DOSSIER INCOMPLET : {0} est absent.\"\r\n"
      "  }\n"
      "\n"
      "};\n"
      "\n"
      "/// Ordre du selecteur.\n"
      "const LANGS = [\"en\", \"fr\"];\n"
      "function t(lang, key, value, value2) {\n"
      "  const table = I18N[lang];\n"
      "  return \"x\";\n"
      "}\n");
  // The body of the function is indented by two spaces like a language line, but its lines do not
  // end in a brace, so no third language appears.
  EXPECT_EQ(catalogue.languages.size(), 2u);
  EXPECT_EQ(text_of(catalogue, "en", "doc.v_missing"), "INCOMPLETE FOLDER: {0} is missing.");
  EXPECT_EQ(text_of(catalogue, "en", "doc.v_title"), "line\none \xC3\xA9 \"q\"");
  // The carriage returns of the French block must neither reach the text nor hide its opening
  // line.
  EXPECT_EQ(text_of(catalogue, "fr", "doc.v_missing"), "DOSSIER INCOMPLET : {0} est absent.");
  EXPECT_EQ(catalogue.languages.at("en").size(), 2u);
}

TEST(CatalogueParser, LineRules) {
  struct Case {
    const char* name;
    std::string text;
    // The code as the text writes it: a rule that wrongly opened "EN" or "eng" would put the text
    // under that code, and the lookup would find it.
    const char* language;
    const char* key;
    const char* expected;  // "<none>" when the line must not count
  };
  const Case cases[] = {
      {"three-space language line opens nothing", "   en: {\n    \"k.a\": \"A\"\n", "en", "k.a", "<none>"},
      {"upper-case code opens nothing", "  EN: {\n    \"k.a\": \"A\"\n", "EN", "k.a", "<none>"},
      {"language line without colon", "  en {\n    \"k.a\": \"A\"\n", "en", "k.a", "A"},
      {"language line without space before brace", "  en:{\n    \"k.a\": \"A\"\n", "en", "k.a", "A"},
      {"language line with several braces", "  en: {{\n    \"k.a\": \"A\"\n", "en", "k.a", "A"},
      {"three-letter code opens nothing", "  eng: {\n    \"k.a\": \"A\"\n", "eng", "k.a", "<none>"},
      {"number value ignored", "  en: {\n    \"k.a\": 12,\n", "en", "k.a", "<none>"},
      {"two strings ignored", "  en: {\n    \"k.a\": \"A\" \"B\",\n", "en", "k.a", "<none>"},
      {"trailing words ignored", "  en: {\n    \"k.a\": \"A\" // note\n", "en", "k.a", "<none>"},
      {"several commas accepted", "  en: {\n    \"k.a\": \"A\",,,\n", "en", "k.a", "A"},
      {"space then comma accepted", "  en: {\n    \"k.a\": \"A\" ,\n", "en", "k.a", "A"},
      {"space before the colon accepted", "  en: {\n    \"k.a\" : \"A\"\n", "en", "k.a", "A"},
      {"missing colon ignored", "  en: {\n    \"k.a\" \"A\"\n", "en", "k.a", "<none>"},
      {"key without closing quote ignored", "  en: {\n    \"k.a: \"A\n", "en", "k.a", "<none>"},
      {"last line of a key wins", "  en: {\n    \"k.a\": \"A\",\n    \"k.a\": \"B\"\n", "en", "k.a", "B"},
      {"key before the first language ignored", "    \"k.a\": \"A\",\n  en: {\n", "en", "k.a", "<none>"},
      {"key line indented by two spaces still counts", "  en: {\n  \"k.a\": \"A\"\n", "en", "k.a", "A"},
      {"unicode white space trimmed", "  en: {\n\xE3\x80\x80\"k.a\": \"A\"\xC2\xA0\n", "en", "k.a", "A"},
      {"key taken without escape processing", "  en: {\n    \"k\\u0041\": \"A\"\n", "en", "k\\u0041", "A"},
      {"escaped quote ends the key", "  en: {\n    \"k\\\"x\": \"A\"\n", "en", "k\\", "<none>"},
      {"invalid escape ignored", "  en: {\n    \"k.a\": \"A\\q\"\n", "en", "k.a", "<none>"},
      {"block stays open after its brace", "  en: {\n  },\n    \"k.a\": \"A\"\n", "en", "k.a", "A"},
      {"a second block of a code adds to the first",
       "  fr: {\n    \"k.a\": \"A\"\n  },\n  en: {\n    \"k.b\": \"B\"\n  },\n  fr: {\n    \"k.c\": \"C\"\n", "fr",
       "k.a", "A"},
  };
  for (const Case& c : cases) {
    // Each text is parsed into a catalogue of its own, so no open block carries over to the next
    // case, and the name tells which one failed.
    EXPECT_EQ(text_of(parse_catalogue_text(c.text), c.language, c.key), c.expected) << c.name;
  }
}

TEST(CatalogueParser, LanguageMapExistsOnlyOnceItHoldsAPair) {
  const TextCatalogue catalogue = parse_catalogue_text("  en: {\n  },\n  fr: {\n    \"k.a\": \"A\"\n  }\n");
  // Counted in the map, since opening a block alone must not create an entry: a language listed
  // without texts would look like one the catalogue holds.
  EXPECT_EQ(catalogue.languages.count("en"), 0u);
  EXPECT_EQ(catalogue.languages.count("fr"), 1u);
  EXPECT_TRUE(parse_catalogue_text("").languages.empty());
}

}  // namespace
}  // namespace quorv::textes
