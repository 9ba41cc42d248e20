/*
 * Compares the printed summary, byte for byte, with stored golden reports and checks the order of
 * its rows. The small wrapper captures both the returned flag and the text, so a case can test
 * each. Since the clock is an argument, the cases move "now" around the fixtures' fixed first
 * timestamp instead of waiting on real time.
 */
#include "journal/bilan.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "journal/test_support.hpp"

namespace quorv::journal {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::testdata;
using testing::write_bytes;

constexpr std::uint64_t kFirstMs = 1767323045006;  // the first entry of the fixtures
// 150000 ms is two and a half minutes after the first entry: a 3-minute window (180000 ms) starts
// before that entry, while a 1-minute window starts 90000 ms after it and leaves it out.
constexpr std::uint64_t kNow = kFirstMs + 150000;

struct Printed {
  bool ok;
  std::string text;
};

Printed bilan(const std::optional<std::filesystem::path>& folder, std::optional<std::uint64_t> minutes,
              std::uint64_t now = kNow) {
  std::ostringstream out;
  const bool ok = print_bilan(folder, minutes, now, out);
  return {ok, out.str()};
}

TEST(Bilan, GoldenReports) {
  const struct {
    const char* folder;
    std::optional<std::uint64_t> minutes;
    const char* golden;
  } cases[] = {
      {"bilan_main", std::nullopt, "bilan_main_all.txt"},
      {"bilan_main", 3, "bilan_main_all.txt"},
      {"bilan_main", 1, "bilan_main_last_minute.txt"},
      {"bilan_single", std::nullopt, "bilan_single.txt"},
  };
  for (const auto& c : cases) {
    const Printed printed = bilan(testdata(c.folder), c.minutes);
    EXPECT_TRUE(printed.ok);
    EXPECT_EQ(printed.text, read_bytes(testdata(c.golden))) << c.folder << " " << c.minutes.value_or(0);
  }
}

TEST(Bilan, EmptyWindow) {
  const std::string single = read_bytes(testdata("bilan_single.txt"));
  // The empty-window report keeps the title block, so the expected text borrows it from the golden
  // file, up to the word that opens the period line.
  const std::string title_block = single.substr(0, single.find("periode"));
  Printed printed = bilan(testdata("bilan_main"), 0);
  EXPECT_TRUE(printed.ok);
  EXPECT_EQ(printed.text, title_block + "aucune entree sur les 0 dernieres minutes.\n");
  // A count whose span passes the 64-bit range covers everything.
  printed = bilan(testdata("bilan_main"), UINT64_MAX / 60000 + 1);
  EXPECT_EQ(printed.text, read_bytes(testdata("bilan_main_all.txt")));
  // Entries stamped after now (a clock set back) are in every window.
  printed = bilan(testdata("bilan_single"), 5, kFirstMs - 3600000);
  EXPECT_EQ(printed.text, single);
}

TEST(Bilan, NoFolderOrNoEntry) {
  Printed printed = bilan(std::nullopt, std::nullopt);
  EXPECT_FALSE(printed.ok);
  EXPECT_EQ(printed.text, "journal indisponible : aucun repertoire.\n");

  TempFolder folder;
  printed = bilan(folder.path(), std::nullopt);
  EXPECT_FALSE(printed.ok);
  EXPECT_EQ(printed.text, "journal vide : rien n'a encore ete journalise.\n");
  // The file now exists, but its first line is an unterminated string and its second is blank, so
  // nothing reads as an entry and the answer matches the empty folder's.
  write_bytes(folder.path() / "journal.jsonl", "{\"damaged\n\n");
  EXPECT_EQ(bilan(folder.path(), 10).text, "journal vide : rien n'a encore ete journalise.\n");
}

TEST(Bilan, RowOrder) {
  const auto finding = [](const char* verdict, std::uint64_t count, const char* organ, const char* key,
                          const char* value) { return BilanFinding{verdict, organ, key, value, count, 0.0f}; };
  // Each neighbouring pair is settled by one field: suspect with count 1 precedes notice with
  // count 9, then 9 precedes 2, an empty value precedes "v", "v" precedes its longer form, and
  // organ "a" precedes "b" although the latter's key is smaller.
  const BilanFinding ordered[] = {
      finding("suspect", 1, "z", "z", "z"),        finding("notice", 9, "a", "a", "a"),
      finding("notice", 2, "a", "k", ""),          finding("notice", 2, "a", "k", "v"),
      finding("notice", 2, "a", "k", "v\xC3\xA9"), finding("notice", 2, "b", "a", ""),
  };
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(bilan_row_order(ordered[i], ordered[i + 1])) << i;
    // The swapped call must be false, since a comparison that held both ways would not be a strict
    // order fit for sorting.
    EXPECT_FALSE(bilan_row_order(ordered[i + 1], ordered[i])) << i;
  }
}

}  // namespace
}  // namespace quorv::journal
