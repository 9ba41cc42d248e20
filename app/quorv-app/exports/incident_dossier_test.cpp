/*
 * Exercises the dossier from line selection to the written folder, against temporary journals made
 * of really chained entries. Selection is tested first on its own, with rotated files, damaged
 * lines and window edges. The texts are then compared with stored copies in two languages, and
 * whole dossiers are written and handed to the verifier that a recipient would use. Expected
 * breaks are stated by line, so a change in which lines are kept shows up both in the content and
 * in the chain result.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "app/quorv-app/documents/seal_text.hpp"
#include "app/quorv-app/documents/test_entries.hpp"
#include "app/quorv-app/exports/incident_dossier.hpp"
#include "journal/dossier.hpp"
#include "journal/entree_format.hpp"
#include "journal/entree_reader.hpp"
#include "journal/journal_files.hpp"
#include "tests/support/symbolic_link.hpp"
#include "textes/catalogue.hpp"

namespace quorv::exports {
namespace {

namespace fs = std::filesystem;
using documents::testing::entry;
using documents::testing::read_file;
using documents::testing::TempFolder;
using documents::testing::write_file;
using quorv::testing::SymbolicLink;

// The SHA-256 of zero bytes, expected as fingerprint when no line is kept.
constexpr std::string_view kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// In milliseconds since 1970: 2026-03-04T04:53:20Z.
constexpr std::uint64_t kStart = 1'772'600'000'000;

bool no_tool(const fs::path&) { return false; }

// Five chained entries a minute apart; the third is older than the window
// start that the tests use (kStart), the second lies exactly on it.
std::vector<std::string> chained_lines() {
  std::vector<journal::Entree> entries = {entry(kStart - 60'000, "substrat"), entry(kStart, "fichiers"),
                                          entry(kStart - 1, "reseau"), entry(kStart + 60'000, "habitude"),
                                          entry(kStart + 120'000, "riposte")};
  std::vector<std::string> lines;
  std::string prev;
  // The order matters: prev has to be set before the entry is serialized and hashed, since the
  // next entry links to that hash. The first entry keeps an empty prev, the start of the chain.
  for (journal::Entree& e : entries) {
    e.prev = prev;
    lines.push_back(journal::serialize_entree(e));
    prev = journal::entree_hash(e);
  }
  return lines;
}

TEST(DossierLines, WindowKeepsEntriesFromItsStartAndDropsOlderOnesWherever) {
  TempFolder journal("dossier-lines");
  const std::vector<std::string> lines = chained_lines();
  // The older file carries CR LF line ends, a blank line and a line that does not read.
  write_file(journal.path() / "journal.1.jsonl", lines[0] + "\r\n  \r\n{not json\n" + lines[1] + "\r\n");
  // The last line has no line feed, as in a journal whose end was cut; the selection still adds
  // one.
  write_file(journal.path() / "journal.jsonl", lines[2] + "\n" + lines[3] + "\n" + lines[4]);
  // The highest number is the oldest file, so this line comes before any entry and is kept with
  // the whole journal only.
  write_file(journal.path() / "journal.2.jsonl", "\xff\xfe not utf-8\n");
  const auto files = journal::list_journal_files(journal.path());

  const DossierLines whole = select_dossier_lines(files, std::nullopt);
  EXPECT_EQ(whole.content, "\xff\xfe not utf-8\n" + lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] +
                               "\n" + lines[4] + "\n");
  EXPECT_EQ(journal::verify_chain(whole.content), journal::SealCheck(journal::SealBroken{1, 0}));

  const DossierLines window = select_dossier_lines(files, kStart);
  // lines[1] lies exactly on the start and stays, as the bound is inclusive; lines[2] is one
  // millisecond older and goes, although it stands between kept lines.
  EXPECT_EQ(window.content, lines[1] + "\n" + lines[3] + "\n" + lines[4] + "\n");
  EXPECT_EQ(window.first_at, journal::at_text(kStart));
  EXPECT_EQ(window.last_at, journal::at_text(kStart + 120'000));
  // The first kept entry still carries the hash of lines[0], which the window left out.
  EXPECT_EQ(window.first_prev, journal::deserialize_entree(lines[1])->prev);
  // The left-out entry breaks the link at the next kept line.
  EXPECT_EQ(journal::verify_chain(window.content), journal::SealCheck(journal::SealBroken{2, 2}));

  // One millisecond past the newest entry, so nothing qualifies, the damaged first line included.
  EXPECT_FALSE(select_dossier_lines(files, kStart + 120'001).any);
  EXPECT_EQ(select_dossier_lines(files, kStart + 120'001).content, "");
}

// A line that is not UTF-8 goes with the entry before it, byte for byte, and
// the console's and the guard's checks both name it.
TEST(DossierLines, ALineThatIsNotUtf8IsKeptAsItIsAndNamedByTheChecks) {
  TempFolder journal("dossier-damaged");
  const std::vector<std::string> lines = chained_lines();
  std::string damaged = lines[1];
  // E9 opens a three-byte sequence in UTF-8, but the letter f follows, so the whole line stops
  // being valid.
  damaged.insert(damaged.find("fichiers"), "\xE9");  // a Latin-1 byte in an otherwise intact line
  const std::string text = lines[0] + "\n" + damaged + "\n" + lines[3] + "\n";
  write_file(journal.path() / "journal.jsonl", text);
  const auto files = journal::list_journal_files(journal.path());

  EXPECT_EQ(select_dossier_lines(files, std::nullopt).content, text);
  // This start equals the time of lines[0], which is therefore kept and takes the damaged line
  // along. With kStart below, lines[0] falls out and the damaged line with it, even though its own
  // entry was written at exactly kStart.
  EXPECT_EQ(select_dossier_lines(files, kStart - 60'000).content, text);
  EXPECT_EQ(select_dossier_lines(files, kStart).content, lines[3] + "\n") << "the entry before it is left out";

  TempFolder destination("dossier-damaged-out");
  const auto dossier = write_incident_dossier(journal.path(), destination.path(), "1", std::nullopt, "en", no_tool);
  ASSERT_TRUE(dossier) << dossier.error();
  EXPECT_EQ(read_file(dossier->folder / "JOURNAL.jsonl"), text);
  EXPECT_EQ(dossier->chain, journal::SealCheck(journal::SealBroken{2, 1}));
  // Broken and not modified: the fingerprint was taken over the same damaged bytes, so it still
  // matches.
  EXPECT_EQ(journal::verify_dossier(dossier->folder), journal::DossierVerdict(journal::DossierBroken{2, 1}));
  // The manifest counts the entries the dossier holds, not those read up to the break.
  EXPECT_EQ(dossier->entries, 2u);
  EXPECT_NE(read_file(dossier->folder / "MANIFESTE.txt").find("Findings kept: 2\n"), std::string::npos);
}

// The result points at the given lines, so they must outlive it. Its entry count and chain result
// are set by hand and need not agree with them, since manifest_text takes both from the facts.
ManifestFacts fixture_facts(const DossierLines& lines) {
  return ManifestFacts{.generated_at = "2026-03-04T05:06:07.089Z",
                       .window_start = kStart,
                       .entries = 2,
                       .lines = &lines,
                       .fingerprint = std::string(64, 'a'),
                       .chain = journal::SealBroken{2, 2}};
}

TEST(DossierTexts, GoldenManifestsAndReadmesInEnglishAndFrench) {
  // With an entry kept and a non-empty first_prev, the manifest takes the branch for a cut chain
  // and prints this seal. The empty lines below lead to the origin branch and to the "none" texts
  // instead.
  const DossierLines lines{.content = "x\n",
                           .any = true,
                           .first_at = "2026-03-04T05:06:07.000Z",
                           .first_prev = "0123456789abcdef0123456789abcdef",
                           .last_at = "2026-03-04T06:00:00.000Z"};
  const DossierLines empty;
  // No window start and no chain given: the defaults stand for the whole journal and an empty seal
  // check.
  ManifestFacts whole{
      .generated_at = "2026-03-04T05:06:07.089Z", .lines = &empty, .fingerprint = std::string(kEmptySha256)};
  for (const std::string language : {"en", "fr"}) {
    SCOPED_TRACE(language);
    using documents::testing::testdata;
    EXPECT_EQ(manifest_text(fixture_facts(lines), language), read_file(testdata("manifest_cut_" + language + ".txt")));
    EXPECT_EQ(manifest_text(whole, language), read_file(testdata("manifest_empty_" + language + ".txt")));
    EXPECT_EQ(readme_text(language), read_file(testdata("readme_" + language + ".txt")));
  }
  // An unknown language reads as English and is named so.
  EXPECT_EQ(manifest_text(whole, "xx"), manifest_text(whole, "en"));
  // The closing line carries the normalized language, not the "xx" that was asked for.
  EXPECT_TRUE(manifest_text(whole, "xx").ends_with("\n\nlang: en\n"));
  EXPECT_EQ(readme_text("xx"), readme_text("en"));
}

// GoogleTest builds a new fixture for each test, so no test sees another's folders. Journal and
// destination are kept apart so that written dossiers never mix with the files being read.
class WrittenDossier : public ::testing::Test {
 protected:
  TempFolder journal_{"dossier-journal"};
  TempFolder destination_{"dossier-destination"};
};

TEST_F(WrittenDossier, NoJournalFilesGiveAnEmptyDossierThatVerifies) {
  // Neither "new" nor "sub" exists yet, so the writer has to create both levels above the dossier
  // folder.
  const auto dossier = write_incident_dossier(journal_.path(), destination_.path() / "new" / "sub", "20260304050607",
                                              std::nullopt, "fr", no_tool);
  ASSERT_TRUE(dossier) << dossier.error();
  // The middle part of the name comes from the catalogue and follows the language:
  // "dossier-incident" here, "incident-file" in the English tests below.
  EXPECT_EQ(dossier->folder, destination_.path() / "new" / "sub" / "Quorvane-dossier-incident-20260304050607");
  EXPECT_EQ(dossier->chain, journal::SealCheck(journal::SealEmpty{}));
  EXPECT_EQ(dossier->entries, 0u);
  EXPECT_EQ(dossier->fingerprint, kEmptySha256);
  EXPECT_FALSE(dossier->tool);
  EXPECT_EQ(read_file(dossier->folder / "JOURNAL.jsonl"), "");
  const std::string manifest = read_file(dossier->folder / "MANIFESTE.txt");
  // The text is UTF-8 with accents, compared byte for byte.
  EXPECT_NE(manifest.find("Constats gardés : 0\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("  " + std::string(kEmptySha256) + "\n"), std::string::npos);
  EXPECT_NE(manifest.find("  " + textes::lookup_text("fr", "doc.chain_empty") + "\n"), std::string::npos);
  EXPECT_NE(manifest.find(textes::lookup_text("fr", "doc.m_anchor_origin")), std::string::npos);
  EXPECT_EQ(read_file(dossier->folder / "README.txt"), readme_text("fr"));
  // An empty journal copy still needs a manifest whose fingerprint matches it; the verdict is then
  // in order, with 0 entries.
  EXPECT_EQ(journal::verify_dossier(dossier->folder), journal::DossierVerdict(journal::DossierOk{0}));
}

TEST_F(WrittenDossier, WindowedDossierIsVerifiedBrokenAtTheSameLineAndModifiedAfterOneByte) {
  std::string text;
  for (const std::string& line : chained_lines()) text += line + "\n";
  write_file(journal_.path() / "journal.jsonl", text);
  const fs::path guard = destination_.path() / "guard-source.exe";
  write_file(guard, "MZ guard");
  // Captures guard by reference, which is enough because the writer calls it before returning.
  const auto copy = [&](const fs::path& folder) { return copy_tool_file(guard, folder); };

  const auto dossier =
      write_incident_dossier(journal_.path(), destination_.path(), "20260304050607", kStart, "en", copy);
  ASSERT_TRUE(dossier) << dossier.error();
  EXPECT_EQ(dossier->chain, journal::SealCheck(journal::SealBroken{2, 2}));
  EXPECT_EQ(dossier->entries, 3u);
  EXPECT_TRUE(dossier->tool);
  EXPECT_EQ(read_file(dossier->folder / "quorv-guard.exe"), "MZ guard");
  const std::string journal_copy = read_file(dossier->folder / "JOURNAL.jsonl");
  EXPECT_EQ(dossier->fingerprint, documents::sha256_hex(journal_copy));
  EXPECT_EQ(journal::verify_dossier(dossier->folder), journal::DossierVerdict(journal::DossierBroken{2, 2}));

  std::string changed = journal_copy;
  // Flips one bit and leaves the length alone, so only the content differs from what the
  // manifest's fingerprint covers. The verdict then becomes modified, even though this chain was
  // already broken.
  changed[10] ^= 1;
  write_file(dossier->folder / "JOURNAL.jsonl", changed);
  EXPECT_TRUE(std::holds_alternative<journal::DossierModified>(journal::verify_dossier(dossier->folder)));

  // A second dossier in the same second replaces the four files and keeps others.
  write_file(dossier->folder / "notes.txt", "mine");
  // The same stamp and language give the same folder name, so this run lands in the existing
  // folder.
  const auto again =
      write_incident_dossier(journal_.path(), destination_.path(), "20260304050607", std::nullopt, "en", no_tool);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->folder, dossier->folder);
  // Five linked entries and a matching fingerprint show that both the altered journal copy and the
  // old windowed manifest were replaced.
  EXPECT_EQ(journal::verify_dossier(again->folder), journal::DossierVerdict(journal::DossierOk{5}));
  EXPECT_EQ(read_file(again->folder / "notes.txt"), "mine");
}

TEST_F(WrittenDossier, LinksWhereTheDossierGoesAreRefusedNotFollowed) {
  const fs::path elsewhere = destination_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "precious.txt", "keep me");

  // A file name of the dossier taken by a second name of another file.
  const fs::path hard = destination_.path() / "Quorvane-incident-file-1";
  // The folder itself is an ordinary one that already exists; what stops the writer is the
  // manifest's name, reached after the journal copy.
  fs::create_directories(hard);
  fs::create_hard_link(elsewhere / "precious.txt", hard / "MANIFESTE.txt");
  EXPECT_FALSE(write_incident_dossier(journal_.path(), destination_.path(), "1", std::nullopt, "en", no_tool));
  // Writing through the second name would have changed this file, as both names share one content.
  EXPECT_EQ(read_file(elsewhere / "precious.txt"), "keep me");

  // The dossier folder's name, or one of its file names, taken by a symbolic link.
  const auto folder_link = SymbolicLink::to_folder(elsewhere, destination_.path() / "Quorvane-incident-file-2");
  // Creating a symbolic link can be refused by the system, for instance for lack of a privilege on
  // Windows; the hard link checks above have run by then.
  if (!folder_link) GTEST_SKIP() << folder_link.error();
  EXPECT_FALSE(write_incident_dossier(journal_.path(), destination_.path(), "2", std::nullopt, "en", no_tool));
  // JOURNAL.jsonl is the first file written, so its absence shows that the refusal came at the
  // folder, before any file.
  EXPECT_FALSE(fs::exists(elsewhere / "JOURNAL.jsonl"));
  const fs::path soft = destination_.path() / "Quorvane-incident-file-3";
  fs::create_directories(soft);
  const auto file_link = SymbolicLink::to_file(elsewhere / "precious.txt", soft / "MANIFESTE.txt");
  // Returns instead of skipping, so that the folder link checks already made still count as a
  // passed test.
  if (!file_link) {
    std::cout << "[  SKIPPED ] a link to a file: " << file_link.error() << "\n";
    return;
  }
  EXPECT_FALSE(write_incident_dossier(journal_.path(), destination_.path(), "3", std::nullopt, "en", no_tool));
  // The refusal must leave the link's target untouched, not merely return an error.
  EXPECT_EQ(read_file(elsewhere / "precious.txt"), "keep me");
}

}  // namespace
}  // namespace quorv::exports
