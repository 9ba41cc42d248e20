/*
 * Tests the dossier verdicts, the choice of language and the rendering of verdicts. The verdict
 * tests use fixture folders or write a journal and a manifest into a temporary folder, and compare
 * the whole variant, so both the kind of verdict and its fields must agree. Some tests rewrite the
 * same files from case to case, so their steps depend on order.
 */
#include "journal/dossier.hpp"

#include <gtest/gtest.h>

#include "journal/entree_format.hpp"
#include "journal/test_support.hpp"
#include "sys/sha256.hpp"
#include "textes/catalogue.hpp"

namespace quorv::journal {
namespace {

using testing::read_bytes;
using testing::sample_entry;
using testing::TempFolder;
using testing::testdata;
using testing::write_bytes;

std::string digest_of(const std::string& bytes) { return sys::to_hex(sys::sha256(bytes)); }

TEST(VerifyDossier, Fixtures) {
  EXPECT_EQ(verify_dossier(testdata("dossier_ok")), DossierVerdict(DossierOk{5}));
  // The manifest of the modified dossier still names the digest of golden.jsonl, while the actual
  // digest comes from the altered file.
  const std::string expected = digest_of(read_bytes(testdata("golden.jsonl")));
  const std::string actual = digest_of(read_bytes(testdata("dossier_modified/JOURNAL.jsonl")));
  EXPECT_EQ(verify_dossier(testdata("dossier_modified")), DossierVerdict(DossierModified{expected, actual}));
  EXPECT_EQ(verify_dossier(testdata("dossier_broken")), DossierVerdict(DossierBroken{4, 4}));
}

TEST(VerifyDossier, MissingFilesAndManifestsWithoutDigest) {
  TempFolder folder;
  const auto journal = folder.path() / "JOURNAL.jsonl";
  const auto manifest = folder.path() / "MANIFESTE.txt";
  EXPECT_EQ(verify_dossier(folder.path()), DossierVerdict(DossierMissing{"JOURNAL.jsonl"}));
  write_bytes(manifest, "lang: fr\n");
  // A manifest alone does not change the answer, because the journal is looked for first.
  EXPECT_EQ(verify_dossier(folder.path()), DossierVerdict(DossierMissing{"JOURNAL.jsonl"}));
  std::filesystem::remove(manifest);
  write_bytes(journal, "");
  EXPECT_EQ(verify_dossier(folder.path()), DossierVerdict(DossierMissing{"MANIFESTE.txt"}));
  // The digest is the right one for the empty journal, but the byte FF makes the manifest invalid
  // UTF-8, so it counts as missing.
  write_bytes(manifest, "SHA-256 " + digest_of("") + " \xFF\n");
  EXPECT_EQ(verify_dossier(folder.path()), DossierVerdict(DossierMissing{"MANIFESTE.txt"}));
  const std::string d = digest_of("");
  // Near misses: 65 characters with a leading x, 63 digits, 65 digits, and 64 characters of which
  // the last is not hexadecimal.
  for (const std::string& text : {std::string("nothing here"), "x" + d, d.substr(1), d + "0", d.substr(0, 63) + "g"}) {
    write_bytes(manifest, text);
    EXPECT_EQ(verify_dossier(folder.path()), DossierVerdict(DossierUnreadable{})) << text;
  }
}

TEST(VerifyDossier, DigestWords) {
  TempFolder folder;
  const std::string journal = serialize_entree(sample_entry(1)) + "\r\n";
  write_bytes(folder.path() / "JOURNAL.jsonl", journal);
  const std::string d = digest_of(journal);
  std::string upper = d;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const std::string other(64, 'a');
  // U+3000 and U+00A0 separate words like plain spaces. Words of 63 and 65 digits are skipped, and
  // of two full digests the first wins, even when it is the wrong one.
  const struct {
    std::string manifest;
    DossierVerdict verdict;
  } cases[] = {
      {"SHA-256: " + d + "\n", DossierOk{1}},
      {upper, DossierOk{1}},
      {"empreinte\xE3\x80\x80" + d + "\xC2\xA0", DossierOk{1}},
      {d.substr(0, 63) + " " + d + "0 " + d, DossierOk{1}},
      {d + " " + other, DossierOk{1}},
      {other + " " + d, DossierModified{other, d}},
  };
  for (const auto& c : cases) {
    write_bytes(folder.path() / "MANIFESTE.txt", c.manifest);
    EXPECT_EQ(verify_dossier(folder.path()), c.verdict) << c.manifest;
  }
}

TEST(VerifyDossier, JournalWithoutEntriesIsValid) {
  TempFolder folder;
  // An empty file, blank lines and a line that is not an entry all give zero entries, with the
  // digest matching each time.
  for (const std::string journal : {"", "\n \n", "not an entry\n"}) {
    write_bytes(folder.path() / "JOURNAL.jsonl", journal);
    write_bytes(folder.path() / "MANIFESTE.txt", digest_of(journal));
    EXPECT_EQ(verify_dossier(folder.path()), DossierVerdict(DossierOk{0}));
  }
}

TEST(DossierLanguage, LastLangLineDecides) {
  TempFolder folder;
  // No manifest has been written yet, so this is the fallback.
  EXPECT_EQ(dossier_language(folder.path()), "fr");
  // "DE" and an empty code become "en", since codes are matched in lower case. A last line "lang"
  // without its colon does not hide "pt" above it, and the byte FF voids the whole manifest, hence
  // "fr".
  const struct {
    const char* manifest;
    const char* language;
  } cases[] = {
      {"lang: de\n", "de"},         {"lang: DE\n", "en"},      {"lang:\n", "en"},       {"lang:ja\nlang: es", "es"},
      {"lang: es\r\n  \r\n", "es"}, {"  lang:  zh  \n", "zh"}, {"no language\n", "fr"}, {"Lang: de\nlanguage\n", "fr"},
      {"lang: pt\nlang\n", "pt"},   {"lang: de \xFF\n", "fr"},
  };
  for (const auto& c : cases) {
    write_bytes(folder.path() / "MANIFESTE.txt", c.manifest);
    EXPECT_EQ(dossier_language(folder.path()), c.language) << c.manifest;
  }
}

TEST(RenderDossierVerdict, CatalogueKeysAndArguments) {
  // Two different digests, like the 4 and 3 of the broken case, let swapped arguments show.
  const std::string a(64, 'a'), b(64, 'b');
  const struct {
    DossierVerdict verdict;
    std::string expected;
  } cases[] = {
      {DossierOk{7}, textes::lookup_text("de", "doc.v_ok", {"7"})},
      {DossierBroken{4, 3}, textes::lookup_text("de", "doc.v_broken", {"4", "3"})},
      {DossierModified{a, b}, textes::lookup_text("de", "doc.v_modified", {a, b})},
      {DossierMissing{"MANIFESTE.txt"}, textes::lookup_text("de", "doc.v_missing", {"MANIFESTE.txt"})},
      {DossierUnreadable{}, textes::lookup_text("de", "doc.v_unreadable")},
      {CopyOk{7}, textes::lookup_text("de", "doc.v_copy_ok", {"7"})},
      {CopyEmpty{}, textes::lookup_text("de", "doc.v_copy_empty")},
      {CopyUnreadable{"x.jsonl"}, textes::lookup_text("de", "doc.v_copy_unreadable", {"x.jsonl"})},
  };
  for (const auto& c : cases) EXPECT_EQ(render_dossier_verdict(c.verdict, "de"), c.expected);
}

}  // namespace
}  // namespace quorv::journal
