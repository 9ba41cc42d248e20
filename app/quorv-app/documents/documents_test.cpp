/*
 * Checks the report and MITRE documents, the MITRE JSON reply and the seal texts against golden
 * files or exact strings. The report tests get a Report either from fixture entries through
 * build_report_from or by filling one in by hand, then render it with report_document in a chosen
 * language. The current time and the generation time are constants passed in, so the expected
 * texts do not depend on the clock. Golden files are compared whole, so a change of wording,
 * spacing or order in a renderer means updating them as well.
 */
#include <gtest/gtest.h>

#include "app/quorv-app/documents/mitre_document.hpp"
#include "app/quorv-app/documents/report_document.hpp"
#include "app/quorv-app/documents/seal_text.hpp"
#include "app/quorv-app/documents/test_entries.hpp"
#include "textes/catalogue.hpp"

namespace quorv::documents {
namespace {

using testing::entry;

// Appears unchanged in the date line of the documents; it is separate from kNow, which places the
// entries in time.
constexpr std::string_view kGeneratedAt = "2026-03-04T05:06:07.089Z";
constexpr std::uint64_t kNow = 1'772'600'000'000;  // 2026-03-04

// A week of a small journal: a suspect burst, a program name with a bar and a
// line break, a chapter of normal entries only, an organ outside the table, a
// finding that counts one program.
Report fixture_report() {
  // Entries run from oldest to newest. The first lies 90'061'000 ms (1 d 1 h 1 min 1 s) before the
  // three-day mark, so the span up to the last entry is 349'260 whole seconds. The second and
  // third differ in time alone, which makes them repeats of one finding.
  const std::vector entries{
      entry(kNow - 3 * 86'400'000 - 90'061'000, "substrat", "normal", "event.journal_ready", "", "s1"),
      entry(kNow - 3 * 86'400'000, "fichiers", "suspect", "event.encryption_burst", "evil|crypt.exe\nfake row", "s1"),
      entry(kNow - 3 * 86'400'000 + 1'000, "fichiers", "suspect", "event.encryption_burst", "evil|crypt.exe\nfake row",
            "s1"),
      entry(kNow - 2 * 86'400'000, "habitude", "normal", "event.baseline_nominal", "41", "s2"),
      entry(kNow - 86'400'000, "appareil", "notice", "event.webcam_background", "app.exe", "s2"),
      entry(kNow - 1000, "nouveau", "normal", "event.other", "", "s2"),
      entry(kNow - 500, "riposte", "normal", "event.held_and_asking", "app.exe", "s2"),
      entry(kNow - 400, "detresse", "notice", "event.distress_pressed", "1", "s2")};
  return build_report_from(entries, 2, 7, kNow);
}

TEST(ReportDocument, GoldenDocumentsInEnglishAndFrench) {
  const Report report = fixture_report();
  EXPECT_EQ(report_document(report, "en", kGeneratedAt), testing::read_file(testing::testdata("report_en.md")));
  EXPECT_EQ(report_document(report, "fr", kGeneratedAt), testing::read_file(testing::testdata("report_fr.md")));
}

// The page's counted forms: French says one for 0 and 1, English for 1 alone.
TEST(ReportDocument, CountedTextsTakeTheFormOfTheirCount) {
  // Builds a report with one chapter that holds one fact, whatever the counts say. The line about
  // further findings therefore speaks of findings minus one: 2 gives "1 more finding", 3 gives "2
  // more findings".
  const auto document = [](std::uint64_t days, std::uint64_t lines, std::uint64_t findings, std::string_view value,
                           std::string_view language) {
    Report report;
    report.disponible = true;
    report.jours_demandes = days;
    ReportChapter chapter{.cle = "report.response",
                          .organes = {"detresse"},
                          .lignes = lines,
                          .constats = findings,
                          .muet = false,
                          .silencieux = false};
    // The count reaches the text as a string, so the renderer has to read a number out of it
    // before it can choose a singular or plural form.
    chapter.faits.push_back(
        {.organe = "detresse", .verdict = "notice", .cle = "event.distress_pressed", .valeur = std::string(value)});
    report.chapitres.push_back(chapter);
    return report_document(report, language, kGeneratedAt);
  };
  // Each case mixes counts so that the forms are seen to be chosen independently: 0 is plural in
  // English ("0 lines") but singular in French ("0 ligne"), and the window, line, finding and
  // program counts of one document may differ in form.
  const struct {
    std::string doc;
    std::vector<std::string> says;
  } cases[] = {
      {document(1, 1, 2, "1", "en"),
       {"- Requested window: 1 day\n", "\n1 line, 2 findings\n", "| Distress signal: 1 program frozen |",
        "\n1 more finding from this chapter is in the journal.\n"}},
      {document(30, 0, 3, "0", "en"),
       {"- Requested window: 30 days\n", "\n0 lines, 3 findings\n", "| Distress signal: 0 programs frozen |",
        "\n2 more findings from this chapter are in the journal.\n"}},
      {document(1, 0, 2, "0", "fr"),
       {"- Fenêtre demandée : 1 jour\n", "\n0 ligne, 2 constats\n", "| Signal de détresse : 0 programme gelé |",
        "\n1 constat de plus de ce chapitre est dans le journal.\n"}},
      {document(7, 5243, 1, "2", "fr"),
       {"- Fenêtre demandée : 7 jours\n", "\n5243 lignes, 1 constat\n", "| Signal de détresse : 2 programmes gelés |"}},
      {document(1, 1, 1, "1", "de"), {"1 Tag\n", "\n1 Zeile, 1 Befund\n", "| Notsignal: 1 Programm eingefroren |"}},
      // Not a whole count: the text keeps its plain form.
      {document(1, 1, 1, "1x", "en"), {"| Distress signal: 1x program(s) frozen |"}},
  };
  // The line breaks inside the expected strings pin whole lines, so "1 line" cannot match inside a
  // longer number such as "11 lines".
  for (const auto& c : cases)
    for (const std::string& text : c.says) EXPECT_NE(c.doc.find(text), std::string::npos) << text << "\n" << c.doc;
}

TEST(ReportDocument, UnavailableJournalEndsAfterTheHeader) {
  // A default Report has disponible false. The exact comparison shows that nothing follows the
  // no-journal sentence, and the two spaces before the line end are the Markdown line break.
  const std::string document = report_document(Report{}, "en", kGeneratedAt);
  EXPECT_EQ(document, "# Quorvane \u00B7 " + textes::lookup_text("en", "report.title") +
                          "\n\nProduct: Quorvane 1.0.5  \nDocument generated on: " + std::string(kGeneratedAt) +
                          "\n\n" + textes::lookup_text("en", "doc.no_journal") + "\n");
}

TEST(ReportDocument, DurationTexts) {
  // Two adjacent units are shown and the rest is cut, not rounded: 90061 s is 1 d 1 h 1 min 1 s
  // and reads "1 d 1 h", while 59 s reads "0 min". A zero second unit stays, as in "1 d 0 h".
  const struct {
    std::uint64_t seconds;
    const char* en;
  } cases[] = {{90061, "1 d 1 h"}, {3660, "1 h 1 min"}, {59, "0 min"}, {86400, "1 d 0 h"}, {0, "0 min"}};
  for (const auto& c : cases) EXPECT_EQ(duration_text(c.seconds, "en"), c.en) << c.seconds;
  EXPECT_EQ(duration_text(90061, "fr"), "1 j 1 h");
}

TEST(MitreCoverage, TwentyFiveMappingsTwentyThreeTechniquesSevenOrgansWithout) {
  // The 25 rows name 23 techniques, so the two counts are kept apart; organs without a technique
  // sit in their own list, each with a reason.
  const MitreCoverage coverage = mitre_table();
  EXPECT_EQ(coverage.correspondances, 25u);
  EXPECT_EQ(coverage.techniques, 23u);
  ASSERT_EQ(coverage.lignes.size(), 25u);
  ASSERT_EQ(coverage.sans_technique.size(), 7u);
  // Checks by index pin the order of the table, so inserting or moving a row breaks them even when
  // the counts still hold.
  EXPECT_EQ(coverage.lignes[3].cle, "mitre.see.persistance.T1543.003");
  EXPECT_EQ(coverage.lignes[9].portee, "mitre.scope_consequence");
  EXPECT_EQ(coverage.sans_technique[5].cle, "mitre.why.flux");
  EXPECT_EQ(coverage.sans_technique[5].raison, "le recensement des connexions, qui nourrit `reseau`");

  // Comparing the dumped text, not parsed values, also pins the order of the members at both ends
  // of the reply.
  const std::string reply = mitre_coverage_json(coverage).dump();
  EXPECT_TRUE(reply.starts_with(
      R"({"correspondances":25,"techniques":23,"lignes":[{"technique":"T1200","nom":"Hardware Additions",)"
      R"("tactique":"TA0001","organe":"peripheriques","portee":"mitre.scope_observed","ce_qu_on_voit":"un clavier)"))
      << reply;
  EXPECT_TRUE(reply.ends_with(R"({"organe":"extension","raison":"l'inventaire des extensions de navigateur : )"
                              R"(un pouvoir, pas une technique","cle":"mitre.why.extension"}]})"))
      << reply;
}

// Language codes match by exact case: "FR" is not French but an unknown code, and gives the same
// English document as "xx".
TEST(MitreDocument, GoldenInFrenchAndUpperCaseFallsBackToEnglish) {
  EXPECT_EQ(mitre_document("fr", kGeneratedAt), testing::read_file(testing::testdata("mitre_fr.md")));
  EXPECT_EQ(mitre_document("FR", kGeneratedAt), testing::read_file(testing::testdata("mitre_en.md")));
  EXPECT_EQ(mitre_document("xx", kGeneratedAt), mitre_document("en", kGeneratedAt));
}

TEST(SealText, OutcomesInTheReadersLanguage) {
  EXPECT_EQ(chain_status_text(journal::SealIntact{3}, "en"), "seal intact over 3 entries");
  EXPECT_EQ(chain_status_text(journal::SealIntact{1}, "en"), "seal intact over 1 entry");
  EXPECT_EQ(chain_status_text(journal::SealBroken{4, 2}, "fr"), "sceau rompu à la ligne 4, sur 2 entrées lues");
  EXPECT_EQ(chain_status_text(journal::SealBroken{1, 0}, "fr"), "sceau rompu à la ligne 1, sur 0 entrée lue");
  EXPECT_EQ(chain_status_text(journal::SealBroken{2, 1}, "de"), "Siegel gebrochen in Zeile 2, von 1 gelesenen Eintrag");
  EXPECT_EQ(chain_status_text(journal::SealBroken{2, 1}, "en"), "seal broken at line 2, out of 1 entry read");
  EXPECT_EQ(chain_status_text(journal::SealEmpty{}, "FR"), "empty log");
  // The digest is expected as 64 lower-case hex digits, two for each of its 32 bytes.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace quorv::documents
