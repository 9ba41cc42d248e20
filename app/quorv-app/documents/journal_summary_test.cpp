/*
 * Pins the rules of summarize_journal and sum_by_key on short lists built in memory, with no files
 * involved. The cases aim at the edges: an empty list, equal times, values that are almost
 * numbers, verdicts in the wrong case and findings that tie. Where order matters, the entries are
 * arranged so that a wrong rule would give a visibly different result.
 */
#include "app/quorv-app/documents/journal_summary.hpp"

#include <gtest/gtest.h>

#include "app/quorv-app/documents/test_entries.hpp"

namespace quorv::documents {
namespace {

using testing::entry;

TEST(JournalSummary, EmptyListGivesNoSpanNoProgramsNothingCounted) {
  const JournalStats stats = summarize_journal({});
  EXPECT_EQ(stats.entrees, 0u);
  EXPECT_EQ(stats.sessions, 0u);
  EXPECT_TRUE(stats.debut.empty() && stats.fin.empty());
  // No value at all, as opposed to a count of 0.
  EXPECT_FALSE(stats.programmes_observes);
  EXPECT_TRUE(stats.organes.empty() && stats.constats.empty());
}

TEST(JournalSummary, SpanTakesTheFirstOfTheEarliestAndTheLastOfTheLatest) {
  // Two entries share each end of the span, and distinct `at` texts show which of the two was
  // taken.
  auto a = entry(5, "o"), b = entry(5, "o"), c = entry(9, "o"), d = entry(9, "o");
  a.at = "first-at-5";
  b.at = "second-at-5";
  c.at = "first-at-9";
  d.at = "second-at-9";
  const std::vector entries{a, b, c, d};
  const JournalStats stats = summarize_journal(entries);
  EXPECT_EQ(stats.debut, "first-at-5");
  EXPECT_EQ(stats.fin, "second-at-9");
  // 9 - 5 is 4 ms, which is cut to 0 s.
  EXPECT_EQ(stats.duree_secondes, 0u);

  // Session A returns after B and is still one session. The span is 70'000 - 1'000 = 69'000 ms, so
  // 69 s.
  const std::vector spread{entry(1'000, "o", "normal", "k", "", "A"), entry(62'999, "o", "normal", "k", "", "B"),
                           entry(70'000, "o", "normal", "k", "", "A")};
  const JournalStats three = summarize_journal(spread);
  EXPECT_EQ(three.sessions, 2u);
  EXPECT_EQ(three.duree_secondes, 69u);
}

TEST(JournalSummary, KnownProgramsAreTheLargestPlainCount) {
  // In the first case "12" and "+30" are counts and the rest is ignored, so the result is 30.
  // Twenty nines exceed 64 bits and give no count, whereas "0" is a real count and must not turn
  // into none.
  const struct {
    std::vector<std::string> values;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {{"12", "+30", "7x", "-4", ""}, 30},
      {{"99999999999999999999"}, std::nullopt},
      {{"+", "-", " 5"}, std::nullopt},
      {{"0"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<journal::Entree> entries;
    for (const std::string& value : c.values)
      entries.push_back(entry(1, "habitude", "normal", "event.baseline_nominal", value));
    // A larger number under another key must not be picked up.
    entries.push_back(entry(2, "habitude", "normal", "event.other", "1000"));
    EXPECT_EQ(summarize_journal(entries).programmes_observes, c.expected) << c.values.front();
  }
}

TEST(JournalSummary, VerdictsCountExactlyAndEverythingElseIsNormal) {
  // The empty verdict and "Suspect" with a capital count as normal beside the plain one, which
  // gives b three. Organ a comes last in the list but first in the result, since organs are sorted
  // by name.
  const std::vector entries{entry(1, "b", "notice"), entry(2, "b", "suspect"), entry(3, "b", "normal"),
                            entry(4, "b", ""),       entry(5, "b", "Suspect"), entry(6, "a", "normal")};
  const JournalStats stats = summarize_journal(entries);
  ASSERT_EQ(stats.organes.size(), 2u);
  EXPECT_EQ(stats.organes[0].organe, "a");
  EXPECT_EQ(stats.organes[1].organe, "b");
  EXPECT_EQ(stats.organes[1].notice, 1u);
  EXPECT_EQ(stats.organes[1].suspect, 1u);
  EXPECT_EQ(stats.organes[1].normal, 3u);
}

TEST(JournalSummary, FindingsGroupRepeatsSuspectFirstThenFrequency) {
  const std::vector entries{
      entry(1, "fichiers", "suspect", "event.burst", "v"), entry(2, "fichiers", "notice", "event.burst", "v"),
      entry(3, "fichiers", "suspect", "event.burst", "v"), entry(4, "reseau", "notice", "event.dest", "x"),
      entry(5, "reseau", "notice", "event.dest", "x"),     entry(6, "appareil", "notice", "event.cam", ""),
      entry(7, "appareil", "normal", "event.cam", "")};
  const JournalStats stats = summarize_journal(entries);
  // Seven entries make four findings: the two suspect bursts merge, the notice burst stays apart
  // from them because the verdict is part of the group, the two "reseau" notices merge, and the
  // normal entry yields none.
  ASSERT_EQ(stats.constats.size(), 4u);
  const ReportFinding& burst = stats.constats[0];
  EXPECT_EQ(burst.verdict, "suspect");
  EXPECT_EQ(burst.nombre, 2u);
  // The first and last times come from entries 1 and 3, although a notice with the same key lies
  // between them.
  EXPECT_EQ(burst.premier, journal::at_text(1));
  EXPECT_EQ(burst.dernier, journal::at_text(3));
  EXPECT_EQ(stats.constats[1].organe, "reseau");  // two notices before one
  // Both remaining notices occurred once, so the organ name decides: "appareil" before "fichiers".
  EXPECT_EQ(stats.constats[2].organe, "appareil");
  EXPECT_EQ(stats.constats[3].organe, "fichiers");
  EXPECT_EQ(stats.constats[3].verdict, "notice");
}

TEST(SumByKey, PlainCountsAddAndAnythingElseCountsOne) {
  // "+", "-" and "-2" are not counts and add 1 each, giving 3; a number too large for 64 bits also
  // adds 1, but "0" adds nothing.
  const struct {
    std::vector<std::string> values;
    std::uint64_t sum;
  } cases[] = {
      {{"3", "", "x"}, 5}, {{"+7", "0"}, 7}, {{"+", "-", "-2"}, 3}, {{"99999999999999999999"}, 1}, {{}, 0},
  };
  for (const auto& c : cases) {
    // An entry of another key with value "50" shows that the sum is limited to the requested key,
    // even in the case with no matching entries.
    std::vector<journal::Entree> entries{entry(1, "o", "normal", "event.other", "50")};
    for (const std::string& value : c.values)
      entries.push_back(entry(1, "o", "normal", "event.hold_released_on_stop", value));
    EXPECT_EQ(sum_by_key(entries, "event.hold_released_on_stop"), c.sum);
  }
}

}  // namespace
}  // namespace quorv::documents
