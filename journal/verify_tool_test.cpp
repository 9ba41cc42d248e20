/*
 * Runs the verification tool on stored dossiers and on folders built for the test, then checks the
 * exit code and the printed lines. Output goes to a string stream and is split into lines, so a
 * check can address the title, underline, path and verdict by index. Most expected texts come from
 * the same catalogue and verdict renderer as the tool uses, so these tests check which text is
 * chosen rather than its wording.
 */
#include "journal/verify_tool.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "journal/dossier.hpp"
#include "journal/test_support.hpp"
#include "textes/catalogue.hpp"

namespace quorv::journal {
namespace {

using testing::TempFolder;
using testing::testdata;

// The exit code comes back through `code`. Callers start it at -1, which the tool does not return,
// so a stale value cannot pass for a result.
std::vector<std::string> printed_lines(const std::string& folder, int& code,
                                       std::optional<std::string_view> language = std::nullopt) {
  std::ostringstream out;
  code = run_verify_tool(folder, language, "1.0.5", out);
  return testing::lines_of(out.str());
}

// The tool takes its folder as UTF-8 bytes, whereas path::string() would use the platform's own
// narrow encoding.
std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST(VerifyTool, FiveLinesInTheDossierLanguage) {
  const std::string folder = utf8(testdata("dossier_broken"));  // its manifest says lang: en
  int code = -1;
  const std::vector<std::string> lines = printed_lines(folder, code);
  EXPECT_EQ(code, 1);
  const std::string title = textes::lookup_text("en", "doc.v_title", {"1.0.5"});
  // ASSERT rather than EXPECT, because the indexing below would run past a shorter vector.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], title);
  // size() counts bytes and the tool counts characters; the two agree as long as the English title
  // is plain ASCII.
  EXPECT_EQ(lines[1], std::string(std::max<std::size_t>(20, title.size()), '-'));
  EXPECT_EQ(lines[2],
            textes::lookup_text("en", "doc.label_value", {textes::lookup_text("en", "doc.v_folder"), folder}));
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], render_dossier_verdict(DossierBroken{4, 4}, "en"));
}

TEST(VerifyTool, ExitCodes) {
  // Holds neither a dossier nor a copy, and this must fail too.
  TempFolder empty;
  const struct {
    std::string folder;
    int code;
  } cases[] = {
      {utf8(testdata("dossier_ok")), 0},
      {utf8(testdata("dossier_modified")), 1},
      {utf8(testdata("dossier_broken")), 1},
      {utf8(empty.path()), 1},
  };
  for (const auto& c : cases) {
    int code = -1;
    printed_lines(c.folder, code);
    EXPECT_EQ(code, c.code) << c.folder;
  }
}

TEST(VerifyTool, FolderNameOutsideAscii) {
  TempFolder parent;
  const std::filesystem::path folder = parent.path() / std::filesystem::path(u8"dossier-\u00e9t\u00e9-\u65e5");
  // Without options, copy creates the target folder and copies the files directly inside it, not
  // the contents of subfolders.
  std::filesystem::copy(testdata("dossier_ok"), folder);
  int code = -1;
  const std::vector<std::string> lines = printed_lines(utf8(folder), code);
  EXPECT_EQ(code, 0);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], render_dossier_verdict(DossierOk{5}, "fr"));
}

// A journal copy, as the console's journal export writes it, is accepted: as
// its file, or as the folder the user saved it in. It has no manifest, and a
// copy without one journal entry is no journal.
TEST(VerifyTool, AJournalCopyIsVerifiedByItsFileOrItsFolder) {
  TempFolder folder;
  const std::string journal = testing::read_bytes(testdata("dossier_ok/JOURNAL.jsonl"));
  // The older copy is broken on purpose: if the tool picked it for the folder, the first case
  // would give Broken{4, 4} and exit code 1 instead of CopyOk{5}.
  testing::write_bytes(folder.path() / "quorvane-journal-20261201-080000.jsonl",
                       testing::read_bytes(testdata("dossier_broken/JOURNAL.jsonl")));
  testing::write_bytes(folder.path() / "quorvane-journal-20261214-201451.jsonl", journal);
  // These other .jsonl files are written after the good copy and must not be picked in its place.
  testing::write_bytes(folder.path() / "notes.jsonl", "x\n");
  testing::write_bytes(folder.path() / "empty.jsonl", "");
  testing::write_bytes(folder.path() / "text.jsonl", "first line\nsecond line\n\n");
  const struct {
    std::filesystem::path path;
    // Empty when the tool should show the path it was given; only the folder case expects a
    // different one.
    std::string shown;
    int code;
    DossierVerdict verdict;
  } cases[] = {
      {folder.path(), utf8(folder.path() / "quorvane-journal-20261214-201451.jsonl"), 0, CopyOk{5}},
      {folder.path() / "quorvane-journal-20261214-201451.jsonl", "", 0, CopyOk{5}},
      {folder.path() / "quorvane-journal-20261201-080000.jsonl", "", 1, DossierBroken{4, 4}},
      {folder.path() / "empty.jsonl", "", 1, CopyEmpty{}},
      {folder.path() / "text.jsonl", "", 1, CopyEmpty{}},
  };
  for (const auto& c : cases) {
    int code = -1;
    const std::vector<std::string> lines = printed_lines(utf8(c.path), code, "en");
    ASSERT_EQ(lines.size(), 5u) << utf8(c.path);
    EXPECT_EQ(code, c.code) << utf8(c.path);
    const std::string shown = c.shown.empty() ? utf8(c.path) : c.shown;
    EXPECT_EQ(lines[2], "File: " + shown);
    EXPECT_EQ(lines[4], render_dossier_verdict(c.verdict, "en")) << utf8(c.path);
    // A copy has no manifest, so its verdict must not speak of one.
    EXPECT_EQ(lines[4].find("manifest"), std::string::npos) << lines[4];
  }
  // The wording is spelled out here because the loop compares the renderer with itself and would
  // not notice a changed sentence.
  EXPECT_EQ(render_dossier_verdict(CopyEmpty{}, "en"), "NOT A LOG: no line of this file is a log entry.");
  EXPECT_EQ(render_dossier_verdict(CopyOk{5}, "en"),
            "VALID. 5 finding(s). Each line of this log copy seals the previous one.");
}

TEST(VerifyTool, SpeaksTheLanguageItIsAskedIn) {
  const std::string folder = utf8(testdata("dossier_ok"));  // its manifest says lang: fr
  const struct {
    std::optional<std::string_view> asked;
    std::string language;
  } cases[] = {{std::nullopt, "fr"}, {"de", "de"}, {"en", "en"}, {"klingon", "fr"}, {"EN", "fr"}};
  for (const auto& c : cases) {
    int code = -1;
    const std::vector<std::string> lines = printed_lines(folder, code, c.asked);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], textes::lookup_text(c.language, "doc.v_title", {"1.0.5"})) << c.asked.value_or("none");
    EXPECT_EQ(lines[4], render_dossier_verdict(DossierOk{5}, c.language));
  }
}

}  // namespace
}  // namespace quorv::journal
