/*
 * Runs the four export tasks against real temporary folders, with the dialog, the journal look-up,
 * the clock and the tool copier replaced. The fixture's fields decide what the replaced functions
 * return, so a test changes a field, runs a task, then checks the reply and what is on disk.
 * Replies are compared as dumped JSON where the field order matters, and through single fields
 * elsewhere. The window arithmetic of the dossier is tested on its own, without the fixture.
 */
#include <gtest/gtest.h>

#include "app/quorv-app/documents/seal_text.hpp"
#include "app/quorv-app/documents/test_entries.hpp"
#include "app/quorv-app/exports/export_tasks.hpp"
#include "textes/catalogue.hpp"

namespace quorv::exports {
namespace {

namespace fs = std::filesystem;
using documents::testing::entry;
using documents::testing::read_file;
using documents::testing::TempFolder;
using documents::testing::write_file;

constexpr std::uint64_t kNow = 1'772'600'767'089;  // 2026-03-04T05:06:07.089Z
// kNow down to the second; its 89 ms are cut off. It is written out by hand so that the tests do
// not rely on export_stamp to check itself.
constexpr std::string_view kStamp = "20260304050607";

// The system as the tests set it: a chosen folder or a cancel, a journal folder,
// none or one that cannot be read, a fixed clock; it counts the journal look-ups.
class Exports : public ::testing::Test {
 protected:
  // The lambdas hold `this` and read the fields when called, so a change to chosen_ or
  // journal_folder_ takes effect in the next task. The returned effects must not outlive the
  // fixture.
  ExportEffects effects() {
    return ExportEffects{.pick_folder = [this](std::string_view) { return chosen_; },
                         .journal_folder =
                             [this]() {
                               ++journal_lookups_;
                               return journal_folder_;
                             },
                         .now_ms = [] { return kNow; },
                         .copy_tool = [](const fs::path&) { return true; }};
  }

  // The two folders must be declared before chosen_ and journal_folder_, whose initial values are
  // built from their paths.
  TempFolder destination_{"exports-destination"};
  TempFolder journal_{"exports-journal"};
  // "out" does not exist at first. An export has to create it, and a test can prove that nothing
  // was written by its absence.
  std::optional<fs::path> chosen_ = destination_.path() / "out";
  journal::FoundJournalDir journal_folder_ = journal_.path();
  int journal_lookups_ = 0;
};

TEST_F(Exports, CancelledDialogRepliesCancelledBeforeAnythingElse) {
  chosen_.reset();
  // The full text fixes the names, the order and the defaults of the fields.
  const std::string cancelled =
      R"({"ok":false,"key":"export.cancelled","path":"","entries":0,"seal":"","sealed":false,"fingerprint":"","tool":false})";
  EXPECT_EQ(export_result_json(export_mitre_task(effects(), "t", "en")).dump(), cancelled);
  EXPECT_EQ(export_result_json(export_rapport_task(effects(), "t", "en", 7)).dump(), cancelled);
  EXPECT_EQ(export_result_json(export_dossier_task(effects(), std::nullopt, "t", "en")).dump(), cancelled);
  EXPECT_EQ(export_result_json(export_journal_task(effects(), "t", "en")).dump(),
            R"({"ok":false,"key":"export.cancelled","path":"","entries":0,"seal":"","sealed":false})");
  // The dialog comes first, so a cancel must leave the journal untouched.
  EXPECT_EQ(journal_lookups_, 0);
  EXPECT_TRUE(fs::is_empty(destination_.path()));
}

// With a fixed clock both runs produce the same file name, so the second has to overwrite the
// first instead of adding a file beside it.
TEST_F(Exports, MitreDocumentNamedByTheStampAndReplacedWithinOneSecond) {
  const ExportResult first = export_mitre_task(effects(), "t", "fr");
  const ExportResult second = export_mitre_task(effects(), "t", "fr");
  const fs::path file = *chosen_ / ("Quorvane-MITRE-" + std::string(kStamp) + ".md");
  EXPECT_EQ(second.path, file.string());
  // The distance between the begin and end iterators is the number of entries in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(*chosen_), fs::directory_iterator()), 1);
  EXPECT_TRUE(first.ok && second.ok && second.sealed && !second.tool);
  EXPECT_EQ(second.key, "mitre.export_done");
  EXPECT_EQ(second.entries, 25u);
  // Hashing the file as read back shows that the fingerprint matches the bytes on disk.
  EXPECT_EQ(second.fingerprint, documents::sha256_hex(read_file(file)));
  EXPECT_EQ(journal_lookups_, 0);
}

TEST_F(Exports, ReportWithoutJournalIsStillWritten) {
  // This sets the value "no folder", not an error; the error case is set with std::unexpected
  // further down.
  journal_folder_ = std::nullopt;
  const ExportResult result = export_rapport_task(effects(), "t", "fr", 0);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.key, "report.export_done");
  EXPECT_EQ(result.entries, 0u);
  // The report does not check the chain, so it never claims a seal.
  EXPECT_FALSE(result.sealed);
  const fs::path file =
      *chosen_ / ("Quorvane-" + textes::lookup_text("fr", "doc.file_report") + "-" + std::string(kStamp) + ".md");
  EXPECT_EQ(result.path, file.string());
  EXPECT_EQ(result.fingerprint, documents::sha256_hex(read_file(file)));
}

TEST_F(Exports, WritingFailuresAreReportedPerCommand) {
  // A regular file now holds the name "out", so creating the folder fails in each task. The
  // journal folder exists and is empty, which lets the journal and dossier exports get as far as
  // writing.
  write_file(destination_.path() / "out", "a file where the folder should be");
  EXPECT_EQ(export_mitre_task(effects(), "t", "en").key, "mitre.export_failed");
  EXPECT_EQ(export_rapport_task(effects(), "t", "en", 7).key, "report.export_failed");
  const JournalExportResult journal = export_journal_task(effects(), "t", "en");
  EXPECT_EQ(journal.key, "journal.export.failed");
  EXPECT_FALSE(journal.ok);
  // The journal and dossier replies carry the error text in seal, while the MITRE and report
  // replies give just their key.
  EXPECT_FALSE(journal.seal.empty());
  const ExportResult dossier = export_dossier_task(effects(), std::nullopt, "t", "en");
  EXPECT_EQ(dossier.key, "dossier.failed");
  EXPECT_FALSE(dossier.seal.empty());
  EXPECT_EQ(dossier.path, "");
}

TEST_F(Exports, WithoutJournalFolderJournalAndDossierHaveNoSource) {
  journal_folder_ = std::nullopt;
  EXPECT_EQ(export_result_json(export_journal_task(effects(), "t", "en")).dump(),
            R"({"ok":false,"key":"journal.export.no_source","path":"","entries":0,"seal":"","sealed":false})");
  EXPECT_EQ(export_dossier_task(effects(), std::nullopt, "t", "en").key, "journal.export.no_source");
  // Both tasks return before any folder is created.
  EXPECT_FALSE(fs::exists(*chosen_));
}

// What stands in place of the journal folder and cannot be read is not "no
// journal": each export that reads the journal fails with the reason, after
// the folder was chosen, and writes nothing.
TEST_F(Exports, AJournalFolderThatCannotBeReadFailsWithItsReason) {
  const std::string why(journal::kJournalFolderIsLink);
  journal_folder_ = std::unexpected(why);
  // The reason is pasted in without escaping, so this comparison holds only for a text free of
  // quotes, backslashes and control characters.
  const std::string failed = R"({"ok":false,"key":"logread.failed","path":"","entries":0,"seal":")" + why +
                             R"(","sealed":false,"fingerprint":"","tool":false})";
  EXPECT_EQ(export_result_json(export_rapport_task(effects(), "t", "en", 7)).dump(), failed);
  EXPECT_EQ(export_result_json(export_dossier_task(effects(), std::nullopt, "t", "en")).dump(), failed);
  EXPECT_EQ(export_result_json(export_journal_task(effects(), "t", "en")).dump(),
            R"({"ok":false,"key":"logread.failed","path":"","entries":0,"seal":")" + why + R"(","sealed":false})");
  // One look-up for each of the three exports.
  EXPECT_EQ(journal_lookups_, 3);
  EXPECT_FALSE(fs::exists(*chosen_));
}

TEST_F(Exports, JournalCopyJoinsTheFilesVerbatimAndChecksAcrossThem) {
  // An empty folder gives an empty copy.
  const JournalExportResult empty = export_journal_task(effects(), "t", "fr");
  EXPECT_TRUE(empty.ok);
  EXPECT_FALSE(empty.sealed);
  EXPECT_EQ(empty.key, "journal.export.empty");
  EXPECT_EQ(empty.seal, textes::lookup_text("fr", "doc.chain_empty"));
  EXPECT_EQ(read_file(*chosen_ / ("quorvane-journal-" + std::string(kStamp) + ".jsonl")), "");

  const std::string chained =
      documents::testing::chained_text({entry(kNow - 3000, "a"), entry(kNow - 2000, "b"), entry(kNow - 1000, "c")});
  // The offset just after the first line feed, where the second entry begins.
  const std::size_t second_line = chained.find('\n') + 1;
  // The older file ends without a line feed and keeps its CR.
  std::string older = chained.substr(0, second_line - 1);
  older.insert(older.size(), "\r");
  // The file numbered 2 is older and comes before journal.jsonl in the copy.
  write_file(journal_.path() / "journal.2.jsonl", older);
  write_file(journal_.path() / "journal.jsonl", chained.substr(second_line));
  const JournalExportResult whole = export_journal_task(effects(), "t", "en");
  // The line feed missing at the end of the older file is added at the seam; everything else is
  // unchanged.
  EXPECT_EQ(read_file(whole.path), older + "\n" + chained.substr(second_line));
  EXPECT_EQ(whole.key, "journal.export.done");
  // The carriage return stays in the copy, yet does not break the chain.
  EXPECT_TRUE(whole.sealed);
  EXPECT_EQ(whole.entries, 3u);

  // A file with a byte that is not UTF-8 is copied as it is, and the seal breaks on that line.
  write_file(journal_.path() / "journal.1.jsonl", "\xc3\x28\n");
  const JournalExportResult damaged = export_journal_task(effects(), "t", "en");
  EXPECT_EQ(read_file(damaged.path), older + "\n\xc3\x28\n" + chained.substr(second_line));
  EXPECT_EQ(damaged.key, "journal.export.done_broken");
  EXPECT_EQ(damaged.seal, documents::chain_status_text(journal::SealBroken{2, 1}, "en"));
  EXPECT_EQ(damaged.entries, 1u);
  // Removed so that the next case has its break at the seam and nowhere else.
  fs::remove(journal_.path() / "journal.1.jsonl");

  // Without its middle line, the chain does not continue across the seam.
  write_file(journal_.path() / "journal.jsonl", chained.substr(chained.find('\n', second_line) + 1));
  const JournalExportResult broken = export_journal_task(effects(), "t", "en");
  EXPECT_EQ(broken.key, "journal.export.done_broken");
  EXPECT_FALSE(broken.sealed);
  EXPECT_EQ(broken.seal, documents::chain_status_text(journal::SealBroken{2, 2}, "en"));
}

// The entries lie two hours and one second before kNow, so a window can hold both, one or neither.
TEST_F(Exports, DossierReplyCarriesTheWritersFigures) {
  write_file(journal_.path() / "journal.jsonl",
             documents::testing::chained_text({entry(kNow - 7'200'000, "a"), entry(kNow - 1000, "b")}));
  const ExportResult whole = export_dossier_task(effects(), std::nullopt, "t", "en");
  EXPECT_EQ(whole.key, "dossier.done");
  EXPECT_EQ(whole.path, (*chosen_ / ("Quorvane-incident-file-" + std::string(kStamp))).string());
  EXPECT_EQ(whole.entries, 2u);
  EXPECT_TRUE(whole.sealed && whole.tool);
  // The dossier's fingerprint is that of its journal file, not of the whole folder.
  EXPECT_EQ(whole.fingerprint, documents::sha256_hex(read_file(fs::path(whole.path) / "JOURNAL.jsonl")));

  // The window starts at kNow minus 3,600,000 ms. The entry 7,200,000 ms back falls outside it,
  // the one 1,000 ms back inside.
  const ExportResult last_hour = export_dossier_task(effects(), dossier_window_start(1, kNow), "t", "en");
  EXPECT_EQ(last_hour.entries, 1u);
  EXPECT_EQ(last_hour.key, "dossier.done");
  // A window that starts at kNow leaves out both entries; the export still succeeds, with its own
  // key.
  const ExportResult none = export_dossier_task(effects(), kNow, "t", "en");
  EXPECT_EQ(none.key, "dossier.empty");
  EXPECT_TRUE(none.ok);

  // Damaged before its first entry: broken, not empty, and still holding both entries.
  write_file(journal_.path() / "journal.1.jsonl", "\xff\n");
  const ExportResult damaged = export_dossier_task(effects(), std::nullopt, "t", "en");
  EXPECT_EQ(damaged.entries, 2u);
  EXPECT_EQ(damaged.key, "dossier.done_broken");
  EXPECT_FALSE(damaged.sealed);
}

TEST(DossierWindowStart, HoursBeforeNowOrTheWholeJournal) {
  EXPECT_EQ(dossier_window_start(0, kNow), std::nullopt);
  EXPECT_EQ(dossier_window_start(24, kNow), kNow - 86'400'000);
  // kNow holds 492,389 whole hours and 367,089 ms. Going back all the whole hours leaves that
  // remainder, the last result before the clamp.
  EXPECT_EQ(dossier_window_start(kNow / 3'600'000, kNow), kNow % 3'600'000);
  // One hour more would fall before 1970 and gives 0.
  EXPECT_EQ(dossier_window_start(kNow / 3'600'000 + 1, kNow), 0u);
  // Multiplied out, this span would overflow 64 bits; the comparison in hours catches it first.
  EXPECT_EQ(dossier_window_start(UINT64_MAX, kNow), 0u);
}

}  // namespace
}  // namespace quorv::exports
