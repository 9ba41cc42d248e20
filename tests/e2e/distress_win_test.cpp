// A distress press sent by the console reaches the real guard: the reaction is
// journalled, the emergency report is left in the data folder and the snapshot
// asks the console to come to the front.
#include <windows.h>
// (windows.h first)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journal/entree_reader.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sandbox.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool journal_has(const fs::path& file, const std::string& key) {
  std::istringstream lines(read(file));
  for (std::string line; std::getline(lines, line);)
    if (auto entry = journal::deserialize_entree(line); entry && entry->key == key) return true;
  return false;
}

TEST(DistressAcrossProcesses, TheConsolesPressIsJournalledReportedAndSurfaced) {
  QUORV_ASSERT_SANDBOXED();  // the guard plants canaries and decoys
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path root = fs::path(temp) / ("quorv-detresse-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(root);
  fs::create_directories(root / "appdata");
  fs::create_directories(root / "programdata");
  fs::copy_file(testing::program_from_env("QUORV_GUARD_EXE"), root / "quorv-guard.exe");
  fs::copy_file(testing::program_from_env("QUORV_CHANNEL_CLIENT"), root / "Quorvane.exe");
  const std::map<std::string, std::string> env{{"APPDATA", (root / "appdata").string()},
                                               {"ProgramData", (root / "programdata").string()}};
  const fs::path journal_file = root / "programdata" / "Quorvane" / "journal" / "journal.jsonl";
  const fs::path report = root / "appdata" / "Quorvane" / "urgence.txt";

  {
    testing::RunningProgram guard((root / "quorv-guard.exe").string(), {}, env);
    ASSERT_TRUE(guard.wait_for_output("le substrat veille", std::chrono::seconds(60))) << guard.output();

    const auto console =
        testing::run_program((root / "Quorvane.exe").string(), {"\"Distress\"", "@sleep:1000", "\"Frame\""}, env);
    ASSERT_FALSE(console.timed_out);
    EXPECT_NE(console.out.find(R"(\"surface\":true)"), std::string::npos) << console.out;
    EXPECT_TRUE(fs::exists(report));
    // The journal writer runs on its own thread; give it a moment.
    bool journalled = false;
    for (int i = 0; i < 30 && !journalled; ++i) {
      journalled = journal_has(journal_file, "event.distress_pressed");
      if (!journalled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(journalled);
    EXPECT_TRUE(read(report).starts_with("Quorvane - diagnostic d'urgence\n")) << read(report);

    testing::run_program((root / "quorv-guard.exe").string(), {"--arrete"}, env);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace quorv
