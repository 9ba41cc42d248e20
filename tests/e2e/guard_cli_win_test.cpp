// The guard's command line, run as the real program under the system.
#include <gtest/gtest.h>
#include <windows.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/wait.hpp"

namespace quorv {
namespace {

// Runs the guard program named by QUORV_GUARD_EXE as a child process and checks the text it prints
// and its exit codes. Most runs are single commands that print and end. The console-mode test
// keeps one guard alive while a second starts beside it with the same APPDATA, so the marker file
// there shows whether the second touched what the first wrote.
std::string guard() { return testing::program_from_env("QUORV_GUARD_EXE"); }

TEST(GuardCommandLine, ToolsPrintTheirLinesAndExitCodes) {
  const struct {
    std::vector<std::string> args;
    std::string out;
    int code;
  } cases[] = {
      {{"--version"}, "Quorvane 1.0.5\n", 0},
      {{"--sonde", "--version"}, "Quorvane 1.0.5\n", 0},
      {{"--infos"},
       "nom=QuorvaneCore\nlibelle=Quorvane - substrat de protection\ndescription=Surveille le comportement du poste et "
       "protege la memoire et les fichiers de l'utilisateur. Cent pour cent local : aucune donnee ne quitte la "
       "machine.\n",
       0},
  };
  for (const auto& c : cases) {
    const auto result = testing::run_program(guard(), c.args);
    EXPECT_EQ(result.out, c.out) << c.args.front();
    EXPECT_EQ(result.exit_code, c.code) << c.args.front();
  }
}

TEST(GuardCommandLine, MitreInTheChosenLanguage) {
  // The case of the language tag matters: FR in capitals gets the English table, fr in small
  // letters the French one.
  const auto english = testing::run_program(guard(), {"--mitre", "FR"});
  EXPECT_EQ(english.exit_code, 0);
  EXPECT_TRUE(english.out.starts_with("| Technique | ATT&CK name | Tactic |")) << english.out;
  EXPECT_NE(english.out.find("\n23 distinct techniques, 25 mappings, version 1.0.5.\n"), std::string::npos);
  const auto french = testing::run_program(guard(), {"--mitre", "fr"});
  EXPECT_NE(french.out.find("\n23 techniques distinctes, 25 correspondances, version 1.0.5.\n"), std::string::npos)
      << french.out;
}

std::string read(const std::filesystem::path& file) {
  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
  // empty string.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(GuardConsoleMode, ASecondGuardLeavesTheFirstAndItsMarkerAlone) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  const testing::ScratchFolder appdata(testing::temp_folder_named("quorv-e2e"));
  const std::map<std::string, std::string> env{{"APPDATA", appdata.path().string()}};

  testing::RunningProgram first(guard(), {}, env);
  // The wait is for the last line of the start, so the exact comparison below sees both lines. The
  // test also counts on the marker being written by then.
  ASSERT_TRUE(first.wait_for_output("le substrat veille. Ctrl+C pour l'arreter.\n")) << first.output();
  EXPECT_EQ(first.output(), "Quorvane - substrat (hors service)\nle substrat veille. Ctrl+C pour l'arreter.\n");
  const auto marker = appdata / "Quorvane" / "veille.marque";
  const std::string before = read(marker);
  // Two missing markers would compare equal at the end, and std::stoull throws on an empty text.
  ASSERT_FALSE(before.empty());

  // Once the clock is past the marker's second, a rewrite would change its digits.
  testing::wait_until("the second after the marker's",
                      [&] { return static_cast<unsigned long long>(std::time(nullptr)) > std::stoull(before); });
  const auto second = testing::run_program(guard(), {}, env);
  EXPECT_EQ(second.out,
            "Quorvane - substrat (hors service)\n"
            "Quorvane : un substrat veille deja sur ce poste.\n"
            "Pour l'arreter : le bouton de la console, ou `quorv-guard --arrete`.\n");
  EXPECT_EQ(second.exit_code, 0);
  // With a marker of 1700000000, this comparison runs at 1700000001 or later, so equal text means
  // no rewrite.
  EXPECT_EQ(read(marker), before);
  EXPECT_TRUE(first.running());
}

}  // namespace
}  // namespace quorv
