#include "textes/catalogue.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

// The catalogue the programs carry, app/ui/i18n.js packed at build time.
namespace quorv::textes {
namespace {

TEST(Catalogue, EveryLanguageHoldsEveryKeyAndEachRendersWithItsArguments) {
  const TextCatalogue& catalogue = text_catalogue();
  ASSERT_EQ(catalogue.languages.size(), 7u);
  const TextCatalogue::Texts& english = catalogue.languages.at("en");
  EXPECT_EQ(english.size(), 1023u);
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

TEST(Catalogue, KnownTexts) {
  EXPECT_EQ(lookup_text("fr", "doc.v_missing", {"JOURNAL.jsonl"}), "DOSSIER INCOMPLET : JOURNAL.jsonl est absent.");
  EXPECT_EQ(lookup_text("fr-FR", "doc.v_missing", {"JOURNAL.jsonl"}), "INCOMPLETE FOLDER: JOURNAL.jsonl is missing.");
  const std::vector<std::string> args = {"12", "340"};
  EXPECT_EQ(lookup_text("en", "doc.chain_broken", args), "seal broken at line 12, out of 340 entry(ies) read");
  EXPECT_EQ(lookup_text("xx", "doc.label_value", {"Folder"}), "Folder: {1}");
  EXPECT_EQ(lookup_text("de", "no.such.key"), "no.such.key");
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
