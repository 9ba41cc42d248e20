// The guard's journal tools, run as the real program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.hpp"
#include "tests/support/scratch_folder.hpp"

namespace quorv {
namespace {
namespace fs = std::filesystem;

// Runs the guard's --verifie and --bilan commands on sample journals and checks their output and
// exit codes. Verification gets its folder as an argument, while the summary finds the journal
// through the ProgramData variable, so its test builds a scratch tree and copies a sample into it.
std::string guard() { return testing::program_from_env("QUORV_GUARD_EXE"); }
fs::path journal_testdata() { return testing::windows_path(std::getenv("QUORV_JOURNAL_TESTDATA")); }

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GuardVerify, FiveLinesAndTheVerdictsExitCode) {
  const struct {
    const char* dossier;
    int code;
    // Null where only the exit code and the lines before the verdict are checked.
    const char* verdict_start;
  } cases[] = {
      {"dossier_ok", 0, "CONFORME."},
      {"dossier_modified", 1, "FICHIER MODIFI"},
      {"dossier_broken", 1, nullptr},
  };
  for (const auto& c : cases) {
    const std::string folder = (journal_testdata() / c.dossier).string();
    const auto result = testing::run_program(guard(), {"--verifie", folder});
    EXPECT_EQ(result.exit_code, c.code) << c.dossier << "\n" << result.out;
    std::istringstream lines(result.out);
    // The report is read by position. A line that is not there leaves its string empty, so a
    // report cut short fails on the title, the rule or the folder, or on the verdict where one is
    // expected.
    std::string title, rule, dossier, empty, verdict;
    std::getline(lines, title);
    std::getline(lines, rule);
    std::getline(lines, dossier);
    std::getline(lines, empty);
    std::getline(lines, verdict);
    EXPECT_TRUE(title.starts_with("Quorvane 1.0.5")) << title;
    EXPECT_GE(rule.size(), 20u);
    // npos here means the rule holds nothing but dashes.
    EXPECT_EQ(rule.find_first_not_of('-'), std::string::npos);
    EXPECT_TRUE(dossier.ends_with(folder)) << dossier;
    EXPECT_TRUE(empty.empty());
    if (c.verdict_start) {
      EXPECT_TRUE(verdict.starts_with(c.verdict_start)) << verdict;
    }
  }
}

TEST(GuardBilan, SummaryOfTheJournalFolderOrNoFolder) {
  const testing::ScratchFolder scratch(testing::temp_folder_named("quorv-bilan"));
  const fs::path& program_data = scratch.path();
  fs::create_directories(program_data / "Quorvane" / "journal");
  fs::copy_file(journal_testdata() / "bilan_single" / "journal.jsonl",
                program_data / "Quorvane" / "journal" / "journal.jsonl");

  const auto summary = testing::run_program(guard(), {"--bilan"}, {{"ProgramData", program_data.string()}});
  EXPECT_EQ(summary.exit_code, 0);
  // The expected text is read in binary, so its line ends count too.
  EXPECT_EQ(summary.out, read(journal_testdata() / "bilan_single.txt"));

  // A file where the base folder should be: no journal folder can exist.
  const fs::path blocked = program_data / "not-a-folder";
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the guard starts.
  std::ofstream(blocked) << "x";
  const auto none = testing::run_program(guard(), {"--bilan"}, {{"ProgramData", blocked.string()}});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "journal indisponible : aucun repertoire.\n");
}

}  // namespace
}  // namespace quorv
