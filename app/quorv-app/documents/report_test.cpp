/*
 * Checks how reports are built from hand-made entries: the window's edges, the missing journal,
 * the catch-all chapter, the gate keys, the cut of long chapters, the headline counts and the key
 * order of the JSON. Most cases call build_report_from directly with a fixed `kNow`, so no journal
 * folder or clock decides the result.
 */
#include "app/quorv-app/documents/report.hpp"

#include <gtest/gtest.h>

#include "app/quorv-app/documents/test_entries.hpp"

namespace quorv::documents {
namespace {

using testing::entry;

constexpr std::uint64_t kDay = 86'400'000;
// Exactly 100 days after 1970, so a window of 100 days begins at 0 and a longer one would reach
// back before it.
constexpr std::uint64_t kNow = 100 * kDay;

const ReportChapter& chapter(const Report& report, std::string_view cle) {
  for (const ReportChapter& c : report.chapitres)
    if (c.cle == cle) return c;
  // Throwing makes a missing chapter fail the test at once. The reference returned above points
  // into `report`, which must outlive its use.
  throw std::runtime_error("no chapter " + std::string(cle));
}

TEST(Report, WindowKeepsTheEntryAtItsBoundAndDropsTheOneBefore) {
  const struct {
    std::uint64_t jours;
    std::uint64_t days_used;
    std::uint64_t bound;
  } cases[] = {{0, 1, kNow - kDay}, {1, 1, kNow - kDay}, {7, 7, kNow - 7 * kDay}, {30, 30, kNow - 30 * kDay}};
  for (const auto& c : cases) {
    // One entry just before the bound, one on it and one after now. Two must remain, which shows
    // that the bound is included and that later entries are not cut.
    const std::vector entries{entry(c.bound - 1, "reseau"), entry(c.bound, "reseau"), entry(kNow + 5, "reseau")};
    const Report report = build_report_from(entries, 0, c.jours, kNow);
    EXPECT_EQ(report.jours_demandes, c.days_used);
    EXPECT_EQ(report.lignes, 2u) << c.jours;
    EXPECT_EQ(report.debut, journal::at_text(c.bound));
  }
  const std::vector all{entry(0, "reseau"), entry(kNow, "reseau")};
  // Both windows reach past 1970 and must fall back to a bound of 0, keeping the entry at 0. The
  // largest count would overflow if it were multiplied into milliseconds first.
  EXPECT_EQ(build_report_from(all, 0, UINT64_MAX, kNow).lignes, 2u);
  EXPECT_EQ(build_report_from(all, 0, 101, kNow).lignes, 2u);
}

TEST(Report, UnavailableAndEmptyWindow) {
  const Report none = build_report(std::nullopt, 0, kNow);
  EXPECT_FALSE(none.disponible);
  // With no folder the 0 is returned as asked; only build_report_from raises it to 1.
  EXPECT_EQ(none.jours_demandes, 0u);
  EXPECT_TRUE(none.chapitres.empty());
  EXPECT_FALSE(none.calme);

  const Report empty = build_report_from({}, 4, 0, kNow);
  EXPECT_TRUE(empty.disponible);
  EXPECT_EQ(empty.illisibles, 4u);
  ASSERT_EQ(empty.chapitres.size(), 10u);
  for (const ReportChapter& c : empty.chapitres) EXPECT_TRUE(c.muet && c.silencieux) << c.cle;
  // Four unreadable lines don't disturb the calm, and the ten chapters are there even with no
  // entry.
  EXPECT_TRUE(empty.calme);
  EXPECT_FALSE(empty.programmes);
}

TEST(Report, OrgansOutsideTheTableEndInACatchAllChapterInNameOrder) {
  // "zzz" comes before "aaa" on purpose here, since the expected order is by name and not by
  // arrival.
  const std::vector entries{entry(kNow, "zzz"), entry(kNow, "reseau", "notice", "event.dest"), entry(kNow, "aaa")};
  const Report report = build_report_from(entries, 0, 1, kNow);
  ASSERT_EQ(report.chapitres.size(), 11u);
  const ReportChapter& other = report.chapitres.back();
  EXPECT_EQ(other.cle, "report.other");
  EXPECT_EQ(other.titre, "Le reste");
  EXPECT_EQ(other.organes, (std::vector<std::string>{"aaa", "zzz"}));
  EXPECT_EQ(other.lignes, 2u);
  EXPECT_EQ(chapter(report, "report.network").constats, 1u);
  EXPECT_TRUE(chapter(report, "report.files").silencieux);
  // With known organs only, the catch-all chapter is not added.
  EXPECT_EQ(build_report_from(std::vector{entry(kNow, "reseau")}, 0, 1, kNow).chapitres.size(), 10u);
}

TEST(Report, GateKeysCountInTheReportButInNoChaptersFindings) {
  const std::vector entries{entry(kNow, "substrat", "suspect", "event.gate_opened_early"),
                            entry(kNow, "substrat", "normal", "event.tick")};
  const Report report = build_report_from(entries, 0, 1, kNow);
  // The report counts the gate event as a suspect finding while its chapter shows none, yet the
  // chapter's two entries still include it. That is why the chapter is `muet` but not
  // `silencieux`.
  EXPECT_EQ(report.constats, 1u);
  EXPECT_EQ(report.suspects, 1u);
  EXPECT_FALSE(report.calme);
  const ReportChapter& product = chapter(report, "report.product");
  EXPECT_EQ(product.lignes, 2u);
  EXPECT_EQ(product.constats, 0u);
  EXPECT_TRUE(product.faits.empty());
  EXPECT_TRUE(product.muet);
  EXPECT_FALSE(product.silencieux);
}

TEST(Report, SeventyFiveFindingsKeepTheFirstSixtyInFindingOrder) {
  std::vector<journal::Entree> entries;
  for (int i = 0; i < 74; ++i) {
    const std::string value = std::to_string(100 + i);
    // Writes each value one, two or three times in turn: 100 once, 101 twice, 102 three times. The
    // repeats merge, so 74 values plus the one zone entry give 75 findings.
    for (int n = 0; n <= i % 3; ++n) entries.push_back(entry(kNow, "fichiers", "notice", "event.burst", value));
  }
  entries.push_back(entry(kNow, "zones", "suspect", "event.zone", "z"));
  const Report report = build_report_from(entries, 0, 1, kNow);
  const ReportChapter& files = chapter(report, "report.files");
  EXPECT_EQ(files.constats, 75u);
  EXPECT_EQ(files.suspects, 1u);
  EXPECT_EQ(files.notices, 74u);
  ASSERT_EQ(files.faits.size(), 60u);
  // The suspect leads though it was added last and occurs once; then come the notices with the
  // most occurrences, and 102 is the first value with three.
  EXPECT_EQ(files.faits[0].organe, "zones");
  EXPECT_EQ(files.faits[1].nombre, 3u);
  EXPECT_EQ(files.faits[1].valeur, "102");
  EXPECT_EQ(files.montres, 5u);
}

TEST(Report, HoldsAndStopsHeadlines) {
  const std::vector entries{entry(kNow, "riposte", "normal", "event.hold_released_on_stop", "4"),
                            entry(kNow, "riposte", "normal", "event.released_by_user"),
                            entry(kNow, "riposte", "normal", "event.hold_lifted_unwitnessed"),
                            entry(kNow, "riposte", "normal", "event.held_and_asking"),
                            entry(kNow, "substrat", "normal", "event.guard_killed")};
  const Report report = build_report_from(entries, 0, 1, kNow);
  // The stop event counts for its value 4 and the two other releases for one each.
  EXPECT_EQ(report.gels_rendus, 6u);
  EXPECT_EQ(report.gels, 1u);
  EXPECT_EQ(report.arrets_non_demandes, 1u);
  // The unrequested stop alone breaks the calm: there is no suspect finding and no unanswered
  // hold, and an open question doesn't count against it.
  EXPECT_FALSE(report.calme);
}

TEST(Report, ReplyKeepsItsKeyOrder) {
  const Report report = build_report_from(std::vector{entry(kNow, "reseau", "notice", "event.dest", "x")}, 0, 1, kNow);
  const std::string reply = report_json(report).dump();
  EXPECT_TRUE(reply.starts_with(R"({"disponible":true,"debut":")")) << reply;
  // Searches for one unbroken piece of text, so a key that is moved, renamed or inserted within it
  // fails the test. It also fixes null as the form of an unknown number of programs.
  EXPECT_NE(reply.find(R"("programmes":null,"chapitres":[{"cle":"report.files","titre":"Les fichiers",)"
                       R"("organes":["fichiers","zones","restauration"],"lignes":0,"constats":0,"notices":0,)"
                       R"("suspects":0,"faits":[],"montres":5,"muet":true,"silencieux":true})"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find(R"("faits":[{"organe":"reseau","verdict":"notice","cle":"event.dest","valeur":"x","nombre":1,)"
                       R"("premier":")"),
            std::string::npos);
  EXPECT_TRUE(reply.ends_with(R"(}],"calme":true})")) << reply;
}

}  // namespace
}  // namespace quorv::documents
