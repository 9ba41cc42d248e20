#include "textes/catalogue.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/testdata.hpp"

// The catalogue the programs carry, app/ui/i18n.js packed at build time.
namespace quorv::textes {
namespace {

TEST(Catalogue, EveryLanguageHoldsEveryKeyAndEachRendersWithItsArguments) {
  const TextCatalogue& catalogue = text_catalogue();
  ASSERT_EQ(catalogue.languages.size(), 7u);
  const TextCatalogue::Texts& english = catalogue.languages.at("en");
  EXPECT_EQ(english.size(), 1074u);
  const std::regex placeholder(R"(\{[0-9]+\})");
  const std::vector<std::string> args = {"<arg0>", "<arg1>", "<arg2>"};
  for (const char* language : {"en", "fr", "zh", "es", "de", "ja", "pt"}) {
    const TextCatalogue::Texts& texts = catalogue.languages.at(language);
    EXPECT_EQ(texts.size(), english.size()) << language;
    for (const auto& [key, english_text] : english) {
      ASSERT_NE(catalogue.find(language, key), nullptr) << language << " " << key;
      const std::string rendered = lookup_text(language, key, args);
      EXPECT_FALSE(std::regex_search(rendered, placeholder)) << language << " " << key << ": " << rendered;
      for (std::size_t i = 0; i < args.size(); ++i) {
        const bool in_english = english_text.find("{" + std::to_string(i) + "}") != std::string::npos;
        EXPECT_EQ(rendered.find(args[i]) != std::string::npos, in_english)
            << language << " " << key << " {" << i << "}";
      }
    }
  }
}

// A key the page, a document or a guard tool may look up is never dropped, also
// when a text gains counted forms beside it. The list names every key of the
// catalogue, so that a key added is guarded from then on.
TEST(Catalogue, EveryKeyAReaderMayLookUpIsInEveryLanguage) {
  std::istringstream listing(quorv::testing::testdata_bytes("reader_keys.txt"));
  std::set<std::string, std::less<>> listed;
  for (std::string key; std::getline(listing, key);) {
    if (key.empty() || key.starts_with('#')) continue;
    listed.insert(key);
    for (const char* language : {"en", "fr", "zh", "es", "de", "ja", "pt"})
      EXPECT_NE(text_catalogue().find(language, key), nullptr) << language << " " << key;
  }
  EXPECT_EQ(listed.size(), 974u);
  // A counted text's forms are listed by their plain key when it has one.
  const auto counted_form_of_listed = [&](std::string_view key) {
    for (const std::string_view form : {".one", ".other"})
      if (key.ends_with(form) && listed.contains(key.substr(0, key.size() - form.size()))) return true;
    return false;
  };
  for (const auto& [key, text] : text_catalogue().languages.at("en"))
    EXPECT_TRUE(listed.contains(key) || counted_form_of_listed(key)) << key << " is missing from reader_keys.txt";
}

TEST(Catalogue, KnownTexts) {
  EXPECT_EQ(lookup_text("fr", "doc.v_missing", {"JOURNAL.jsonl"}), "DOSSIER INCOMPLET : JOURNAL.jsonl est absent.");
  EXPECT_EQ(lookup_text("fr-FR", "doc.v_missing", {"JOURNAL.jsonl"}), "INCOMPLETE FOLDER: JOURNAL.jsonl is missing.");
  const std::vector<std::string> args = {"12", "340"};
  EXPECT_EQ(lookup_text("en", "doc.chain_broken", args), "seal broken at line 12, out of 340 entry(ies) read");
  EXPECT_EQ(lookup_text("xx", "doc.label_value", {"Folder"}), "Folder: {1}");
  EXPECT_EQ(lookup_text("de", "no.such.key"), "no.such.key");
}

// The page's rule for whole counts, each language's own; a form it names beside
// one and other (the French and Spanish millions) reads other there too.
TEST(Catalogue, ACountedTextTakesTheFormTheLanguageGivesItsCount) {
  const std::uint64_t counts[] = {0, 1, 2, 21, 1'000'000};
  const struct {
    const char* language;
    const char* forms;  // 'o' for one, '-' for other, one per count above
  } cases[] = {{"en", "-o---"}, {"fr", "oo---"}, {"zh", "-----"}, {"es", "-o---"}, {"de", "-o---"},
               {"ja", "-----"}, {"pt", "oo---"}, {"FR", "-o---"}, {"xx", "-o---"}};
  for (const auto& c : cases)
    for (std::size_t i = 0; i < std::size(counts); ++i)
      EXPECT_EQ(plural_form(c.language, counts[i]), c.forms[i] == 'o' ? "one" : "other")
          << c.language << " " << counts[i];

  EXPECT_EQ(lookup_counted("fr", "report.chapter_lines", 0), "0 ligne");
  EXPECT_EQ(lookup_counted("en", "report.chapter_lines", 0), "0 lines");
  EXPECT_EQ(lookup_counted("pt", "proof.files", 1), "1 arquivo");
  EXPECT_EQ(lookup_counted("en", "doc.chain_broken", 1, {"7", "1"}), "seal broken at line 7, out of 1 entry read");
  // A key without counted forms keeps its own text.
  EXPECT_EQ(lookup_counted("en", "doc.v_copy_ok", 1), lookup_text("en", "doc.v_copy_ok", {"1"}));
  EXPECT_EQ(lookup_counted("en", "no.such.key", 1), "no.such.key");
}

TEST(Catalogue, UnpackedOncePerProcessWhateverTheNumberOfThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      for (int n = 0; n < 50; ++n) (void)lookup_text("fr", "tab.about");
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(catalogue_unpack_count(), 1u);
  EXPECT_EQ(&text_catalogue(), &text_catalogue());
  EXPECT_EQ(catalogue_unpack_count(), 1u);
}

}  // namespace
}  // namespace quorv::textes
