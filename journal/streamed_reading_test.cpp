// The journal tools read long journals in blocks; on whole and damaged
// journals, long and short, they give the results pinned here, which are the
// ones the tools gave when they read every file whole.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "journal/bilan.hpp"
#include "journal/dossier.hpp"
#include "journal/generated_journals.hpp"
#include "journal/test_support.hpp"
#include "journal/verify_tool.hpp"
#include "journal/writer.hpp"
#include "sys/sha256.hpp"

namespace quorv::journal {
namespace {

using testing::TempFolder;
using testing::write_bytes;

// results begin
std::string described(const DossierVerdict& verdict) {
  // Prints whichever alternative the verdict holds through its PrintTo overload, which gives texts
  // such as CopyOk{40} that can be compared as plain strings.
  std::ostringstream out;
  std::visit([&](const auto& v) { PrintTo(v, &out); }, verdict);
  return out.str();
}

// Keeps the first 16 hex digits, that is 64 bits of the hash: short enough for a table, yet a
// changed byte still shows.
std::string digest_of(std::string_view bytes) { return sys::to_hex(sys::sha256(bytes)).substr(0, 16); }

// Each text as a journal copy and as a dossier's journal: the verdicts and the
// verify tool's exit code.
std::map<std::string, std::string> verify_results() {
  std::map<std::string, std::string> results;
  for (const testing::GeneratedText& text : testing::generated_journal_texts()) {
    // A new folder for each text keeps the files of one case out of the next.
    TempFolder folder;
    const auto copy = folder.path() / "quorvane-journal-20260102-030405.jsonl";
    write_bytes(copy, text.bytes);
    std::ostringstream printed;
    const int exit_code = run_verify_tool(copy.string(), "en", "1.0", printed);
    std::string result = described(verify_journal_copy(copy)) + " exit " + std::to_string(exit_code);
    // Both checks of the copy must be done by now. Removing it leaves the folder with just the two
    // dossier files written next.
    std::filesystem::remove(copy);
    write_bytes(folder.path() / "JOURNAL.jsonl", text.bytes);
    // The hash is taken from the same bytes as the journal, so it matches even for a damaged text,
    // and a Broken verdict below is not owed to a stale manifest.
    write_bytes(folder.path() / "MANIFESTE.txt", "SHA-256 : " + sys::to_hex(sys::sha256(text.bytes)) + "\n");
    result += ", dossier " + described(verify_dossier(folder.path()));
    // A repeated name would overwrite the earlier result, so the generated names must be unique.
    results[text.name] = result;
  }
  return results;
}

// Each folder's summary over the whole journal and over windows: whether it
// printed a report, and a digest of the printout.
std::map<std::string, std::string> bilan_results() {
  // A fixed present time, moved on by 250 for each line of the long journal, makes the windows
  // select the same entries on every run.
  constexpr std::uint64_t kNow = 1767323045006 + testing::kLongJournalLines * 250;
  std::map<std::string, std::string> results;
  for (const testing::GeneratedFolder& generated : testing::generated_journal_folders()) {
    TempFolder folder;
    for (const auto& [name, bytes] : generated.files) write_bytes(folder.path() / name, bytes);
    // Collects three parts in a fixed order: no window, a window of 10 minutes and a window of 0.
    // The pinned strings follow that order.
    std::string result;
    for (const std::optional<std::uint64_t> minutes :
         {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(10), std::optional<std::uint64_t>(0)}) {
      std::ostringstream printed;
      const bool ok = print_bilan(folder.path(), minutes, kNow, printed);
      // The digest is taken even when no report was made, so whatever was printed in that case is
      // pinned too. Each part ends in "; ", the last one included, hence the trailing space in the
      // expected strings.
      result += (ok ? "ok " : "none ") + digest_of(printed.str()) + "; ";
    }
    results[generated.name] = result;
  }
  return results;
}

// Each live file after a writer started on it and wrote two entries: a
// digest of the file and the counters.
std::map<std::string, std::string> writer_results() {
  std::map<std::string, std::string> results;
  for (const testing::GeneratedText& text : testing::generated_live_files()) {
    TempFolder folder;
    const auto live = folder.path() / "journal.jsonl";
    write_bytes(live, text.bytes);
    auto counters = std::make_shared<JournalCounters>();
    JournalChannel channel = make_journal_channel(counters);
    // Both entries are offered before anything receives. They fit because the queue holds up to
    // 1024, and they stay queued until the writer runs.
    for (const std::uint64_t n : {90000, 90001}) EXPECT_TRUE(channel.sender.offer(testing::generated_entry(n)));
    { JournalSender gone = std::move(channel.sender); }
    journal_writer_thread(folder.path(), std::move(channel.receiver), counters);
    // The writer call has returned by now, so the file and both counters are read with no other
    // thread started here still changing them.
    results[text.name] = digest_of(testing::read_bytes(live)) + " written " +
                         std::to_string(counters->journal_written.load()) + " lost " +
                         std::to_string(counters->journal_lost.load());
  }
  return results;
}
// results end

void expect_results(const std::map<std::string, std::string>& actual,
                    const std::map<std::string, std::string>& expected) {
  // Walks the expected names, so a missing one is reported by name. The ASSERT leaves this helper
  // before the end iterator could be dereferenced. Once every expected name has been found, equal
  // sizes mean that there are no extra results either.
  for (const auto& [name, result] : expected) {
    const auto found = actual.find(name);
    ASSERT_NE(found, actual.end()) << name;
    EXPECT_EQ(found->second, result) << name;
  }
  EXPECT_EQ(actual.size(), expected.size());
}

TEST(StreamedReading, VerifyGivesTheSameVerdicts) {
  // The copy and dossier verdicts agree except for the empty text, where the copy is CopyEmpty
  // with exit code 1 but the dossier is Ok{0}. Removing the first line of the long journal still
  // verifies, with 29999 in place of 30000, while a removal further in is Broken.
  expect_results(verify_results(), {
                                       {"empty", "CopyEmpty exit 1, dossier Ok{0}"},
                                       {"few", "CopyOk{40} exit 0, dossier Ok{40}"},
                                       {"few_changed", "Broken{19, 19} exit 1, dossier Broken{19, 19}"},
                                       {"few_crlf_blank_and_foreign", "CopyOk{40} exit 0, dossier Ok{40}"},
                                       {"few_not_utf8", "Broken{31, 30} exit 1, dossier Broken{31, 30}"},
                                       {"few_removed", "Broken{21, 21} exit 1, dossier Broken{21, 21}"},
                                       {"few_torn", "Broken{34, 33} exit 1, dossier Broken{34, 33}"},
                                       {"few_without_last_line_feed", "CopyOk{40} exit 0, dossier Ok{40}"},
                                       {"long", "CopyOk{30000} exit 0, dossier Ok{30000}"},
                                       {"long_changed", "Broken{25002, 25002} exit 1, dossier Broken{25002, 25002}"},
                                       {"long_not_utf8", "Broken{20001, 20000} exit 1, dossier Broken{20001, 20000}"},
                                       {"long_removed", "Broken{11952, 11952} exit 1, dossier Broken{11952, 11952}"},
                                       {"long_removed_first", "CopyOk{29999} exit 0, dossier Ok{29999}"},
                                       {"long_torn", "Broken{29998, 29997} exit 1, dossier Broken{29998, 29997}"},
                                   });
}

TEST(StreamedReading, BilanPrintsTheSameSummaries) {
  // The folder with an empty live file and the one with only damaged lines share one digest in all
  // three windows, so both must print the same text. The three folders that do report share their
  // digest for the window of 0.
  expect_results(bilan_results(),
                 {
                     {"empty_live_file", "none e6878e628f7b3fe1; none e6878e628f7b3fe1; none e6878e628f7b3fe1; "},
                     {"few", "ok 7371b7cc28c9478f; ok 2398607d37df6ae0; ok 89efa3305c071b7c; "},
                     {"long_live_file", "ok 245717c8cfdfd869; ok bfec1d3b5b7dbb05; ok 89efa3305c071b7c; "},
                     {"only_damaged_lines", "none e6878e628f7b3fe1; none e6878e628f7b3fe1; none e6878e628f7b3fe1; "},
                     {"rotated_and_damaged", "ok 4e38b5001fd3a86c; ok 38f4b87984e1b9dc; ok 89efa3305c071b7c; "},
                 });
}

TEST(StreamedReading, WriterStartFindsTheSameHead) {
  // Equal digests carry meaning here: "few" gives the same file with or without its last line
  // feed, and "long" the same with or without the damaged tail. A changed digest in one row of
  // such a pair means that the two no longer end alike.
  expect_results(writer_results(), {
                                       {"empty", "db7c4ce3bb377e70 written 2 lost 0"},
                                       {"few", "69046ac2eb61e253 written 2 lost 0"},
                                       {"few_crlf", "4366a0cb2057e9e3 written 2 lost 0"},
                                       {"few_damaged_end", "67a9ee216bb64635 written 2 lost 0"},
                                       {"few_last_line_with_carriage_return", "c0400864877b81ec written 2 lost 0"},
                                       {"few_torn_in_a_character", "826355251b741d4b written 2 lost 0"},
                                       {"few_without_last_line_feed", "69046ac2eb61e253 written 2 lost 0"},
                                       {"long", "c614d3d68d59fa2b written 2 lost 0"},
                                       {"long_damaged_tail_longer_than_a_block", "c614d3d68d59fa2b written 2 lost 0"},
                                       {"only_damaged", "51e4de86cafb0368 written 2 lost 0"},
                                   });
}

}  // namespace
}  // namespace quorv::journal
